#include "util/winpath.h"

#include <gtest/gtest.h>

namespace orvik::winpath {
namespace {

TEST(WinPath, NormalizeAndCanonical) {
    struct Case {
        const char* input;
        const char* normal;
        const char* canonical;
    };
    const Case cases[] = {
        {"C:", "C:\\", "C:\\"},
        {"C:\\", "C:\\", "C:\\"},
        {"c:/Users//me/", "c:\\Users\\me", "c:\\Users\\me"},
        {"C:\\Users\\me\\Desktop\\..", "C:\\Users\\me\\Desktop\\..", "C:\\Users\\me"},
        {"C:\\a\\.\\b\\..\\..\\..\\x", "C:\\a\\.\\b\\..\\..\\..\\x", "C:\\x"},
        {"C:\\Windows. \\System32", "C:\\Windows. \\System32", "C:\\Windows\\System32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalize(c.input), c.normal);
        EXPECT_EQ(canonical(c.input), c.canonical);
    }
}

TEST(WinPath, ParentNameExtension) {
    EXPECT_EQ(parent("C:\\a\\b"), "C:\\a");
    EXPECT_EQ(parent("C:\\a"), "C:\\");
    EXPECT_EQ(parent("C:\\"), "");
    EXPECT_EQ(file_name("C:\\a\\b.txt\\"), "b.txt");
    EXPECT_EQ(extension("C:\\a\\b.TXT"), "TXT");
    EXPECT_EQ(extension("C:\\a\\.hidden"), "");
    EXPECT_EQ(extension("C:\\a.d\\noext"), "");
    EXPECT_EQ(join("C:", "x"), "C:\\x");
    EXPECT_EQ(join("C:\\a\\", "\\b"), "C:\\a\\b");
}

TEST(WinPath, ComparesComponentWise) {
    EXPECT_TRUE(same_path("C:\\a\\b", "C:/a//b/"));
    EXPECT_FALSE(same_path("C:\\a\\b", "C:\\A\\b"));  // case significant
    EXPECT_TRUE(is_within("C:\\a\\b\\c", "C:\\a\\b"));
    EXPECT_FALSE(is_within("C:\\a\\bc", "C:\\a\\b"));
    EXPECT_TRUE(is_within_ignore_case("C:\\WINDOWS\\System32", "c:\\windows\\"));
    EXPECT_EQ(comparison_key("C:\\Program Files\\"), "c:\\program files");
}

}  // namespace
}  // namespace orvik::winpath
