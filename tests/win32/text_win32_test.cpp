#include <gtest/gtest.h>

#include "util/text.h"

// The portable helpers behave the same when built for Windows.
TEST(Win32Build, TextHelpers) {
    EXPECT_EQ(orvik::text::utf16_from_utf8("Ürümqi"), u"Ürümqi");
    EXPECT_EQ(orvik::text::unicode_lower("ÄB"), "äb");
}
