#include <gtest/gtest.h>

#include <string>

#include "platform/recycle_record.h"

namespace orvik::platform {
namespace {

std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string utf16(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) out += le(unit, 2);
    return out;
}

const std::u16string kPath = u"C:\\Users\\me\\Ünïcode.txt";

TEST(RecycleRecord, ReadsBothVersionsAndRefusesTheRest) {
    std::string v2 = le(2, 8) + le(1234, 8) + le(0, 8) + le(kPath.size() + 1, 4) + utf16(kPath) + le(0, 2);
    std::string v1 = le(1, 8) + le(99, 8) + le(0, 8) + utf16(kPath) + std::string(2 * (260 - kPath.size()), '\0');
    auto two = parse_recycle_record(v2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->original_path, "C:\\Users\\me\\\xC3\x9Cn\xC3\xAF" "code.txt");
    EXPECT_EQ(two->size, 1234u);
    auto one = parse_recycle_record(v1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->original_path, two->original_path);
    EXPECT_EQ(one->size, 99u);

    for (const std::string& bad : {std::string(), v2.substr(0, 20), v2.substr(0, v2.size() - 10),
                                   le(3, 8) + v2.substr(8), le(2, 8) + le(1, 8) + le(0, 8) + le(0, 4)})
        EXPECT_FALSE(parse_recycle_record(bad));
}

}  // namespace
}  // namespace orvik::platform
