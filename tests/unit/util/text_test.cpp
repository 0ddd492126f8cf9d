#include "util/text.h"

#include <gtest/gtest.h>

namespace orvik::text {
namespace {

TEST(Text, Utf16RoundTripAndReplacement) {
    EXPECT_EQ(utf8_from_utf16(u"Ürümqi 😀"), "Ürümqi 😀");
    EXPECT_EQ(utf16_from_utf8("Ürümqi 😀"), u"Ürümqi 😀");
    std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b'};
    EXPECT_EQ(utf8_from_utf16(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(utf8_from_utf16_strict(lone).has_value());
}

TEST(Text, SanitizeKeepsAsciiAndReplacesInvalidSequences) {
    EXPECT_EQ(sanitize_utf8("ok\x80\xFFz"), "ok\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(sanitize_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence
}

TEST(Text, UnicodeLower) {
    EXPECT_EQ(unicode_lower("C:\\PROGRAM FILES\\Ärger"), "c:\\program files\\ärger");
    EXPECT_EQ(unicode_lower("ÇĞÖŞÜ"), "çğöşü");
    EXPECT_EQ(lower_code_point(U'Σ'), U'σ');
}

TEST(Text, AsciiHelpers) {
    EXPECT_TRUE(iequals_ascii("Temp", "TEMP"));
    EXPECT_TRUE(istarts_with_ascii("HKEY_CURRENT_USER\\x", "hkey_current_user"));
    EXPECT_EQ(trim("  a b \r\n"), "a b");
    EXPECT_EQ(split("a|b||c", '|').size(), 4u);
}

}  // namespace
}  // namespace orvik::text
