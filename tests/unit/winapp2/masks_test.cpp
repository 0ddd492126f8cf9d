#include <gtest/gtest.h>

#include "winapp2/rule_paths.h"

namespace orvik::winapp2 {
namespace {

TEST(Winapp2Masks, MatchTable) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"thumbcache_*.db", "THUMBCACHE_256.DB", true},
        {"?.log", "a.log", true},
        {"?.log", "ab.log", false},
        {"?.log", ".log", false},
        {"*.*", "README", false},
        {"*.*", "a.b", true},
        {"*a*", "a", true},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"**", "x", true},
        {"a**b", "ab", true},
        {"*.log", "x.log.txt", false},
        {"*.log", "x.txt.log", true},
        {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
        {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"[ab].txt", "[ab].txt", true},  // no character classes
        {"[ab].txt", "a.txt", false},
        {"ÄRGER?.TXT", "ärgerß.txt", true},  // Unicode letter case, "?" is one character
        {"İ.txt", "i\xCC\x87.txt", true},  // full lower case: one character may become two
        {"MEMORY.DMP", "memory.dmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " ~ " + c.name);
        EXPECT_EQ(mask_matches(compile_mask(c.mask), c.name), c.matches);
        EXPECT_EQ(mask_matches_lowered(compile_mask(c.mask), lower_name(c.name)), c.matches);
    }
}

TEST(Winapp2Masks, RunsOfStarsCollapse) {
    EXPECT_EQ(compile_mask("a***b*").pattern, U"a*b*");
    EXPECT_TRUE(compile_mask("***").matches_all);
}

TEST(Winapp2RegistryPaths, SplitTable) {
    using platform::RegRoot;
    struct Case {
        const char* text;
        bool valid;
        RegRoot root;
        const char* subkey;
    };
    const Case cases[] = {
        {"hklm\\Software\\", true, RegRoot::LocalMachine, "Software"},
        {"HKEY_CURRENT_USER\\Software\\X\\Y", true, RegRoot::CurrentUser, "Software\\X\\Y"},
        {"HKCU", true, RegRoot::CurrentUser, ""},
        {"Hkcr\\\\.txt\\\\", true, RegRoot::ClassesRoot, ".txt"},
        {"HKU\\S-1-5-18", true, RegRoot::Users, "S-1-5-18"},
        {"hkey_users\\.DEFAULT", true, RegRoot::Users, ".DEFAULT"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\X", true, RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\X"},
        {"HKEY_CURRENT_CONFIG\\X", false, RegRoot::CurrentUser, ""},
        {"\\Software", false, RegRoot::CurrentUser, ""},
        {"", false, RegRoot::CurrentUser, ""},
        {"HKXX\\Software\\Foo", false, RegRoot::CurrentUser, ""},
        {"HKCU \\Software", false, RegRoot::CurrentUser, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto split = split_registry_path(c.text);
        ASSERT_EQ(split.has_value(), c.valid);
        if (!split) continue;
        EXPECT_EQ(split->root, c.root);
        EXPECT_EQ(split->subkey, c.subkey);
    }
}

TEST(Winapp2RulePaths, AppendDistinctIgnoresAsciiCase) {
    std::vector<std::string> list;
    append_distinct(list, std::string("C:\\Program Files"), std::string("c:\\program files"));
    EXPECT_EQ(list, std::vector<std::string>{"C:\\Program Files"});
    append_distinct(list, std::nullopt, std::string("C:\\Program Files (x86)"));
    EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace orvik::winapp2
