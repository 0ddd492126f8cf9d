#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>

#include "app/desktop_texts.h"

namespace orvik::app {
namespace {

TEST(DesktopTexts, EveryLanguageHasItsOwnWordsForEveryMessage) {
    const DesktopTexts& english = desktop_texts("en");
    for (const char* language : {"ug", "ar", "tr"}) {
        const DesktopTexts& t = desktop_texts(language);
        const char* texts[] = {t.runtime_missing, t.open_address, t.view_failed, t.retry, t.view_other_user};
        const char* english_texts[] = {english.runtime_missing, english.open_address, english.view_failed, english.retry,
                                       english.view_other_user};
        for (size_t i = 0; i < std::size(texts); ++i) {
            ASSERT_TRUE(texts[i] && *texts[i]) << language << " text " << i;
            EXPECT_STRNE(texts[i], english_texts[i]) << language << " text " << i << " is not translated";
        }
    }
    EXPECT_EQ(&desktop_texts("de"), &english) << "other languages read English";
    // The notice starts as a sentence does.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(english.runtime_missing[0])));
}

TEST(DesktopTexts, CodesReadAsWindowsWritesThem) {
    struct Row {
        long code;
        const char* text;
    } rows[] = {
        {static_cast<long>(0x80070490u), "0x80070490"},  // an HRESULT is negative as a long
        {0, "0x00000000"},
        {static_cast<long>(0x8007000Eu), "0x8007000E"},
        {5, "0x00000005"},
    };
    for (const Row& row : rows) EXPECT_EQ(hex_code(row.code), row.text);
}

}  // namespace
}  // namespace orvik::app
