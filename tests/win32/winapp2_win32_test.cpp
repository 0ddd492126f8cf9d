/*
 * Runs rule path expansion and detection against real folders and a real registry key, then parses
 * the embedded rule set and checks its version and size.
 */
#include "win32_test_util.h"

#include "bridge/tasks.h"
#include "winapp2/detect.h"
#include "winapp2/parser.h"
#include "winapp2/rule_paths.h"
#include "winapp2/store.h"

namespace orvik::winapp2 {
namespace {

using RulesOnWin32 = orvik::testing::Win32TempDir;

TEST_F(RulesOnWin32, ExpansionAndDetectionGoThroughTheWin32Layer) {
    for (const char* folder : {"Packages", "Packages\\A", "Packages\\A\\AC", "Packages\\B"})
        ASSERT_TRUE(fs.create_directory(path(folder)).ok()) << folder;
    ASSERT_TRUE(fs.write_file(path("Packages\\A\\AC\\x.tmp"), "x", platform::Flush::No).ok());

    // Matching ignores case, yet the result has the spelling on disk: "*.TMP" gives "x.tmp".
    // Folder B has no AC and drops out.
    EXPECT_EQ(expand_rule_path(platform, root + "\\Packages\\*\\AC\\*.TMP"),
              std::vector<std::string>{root + "\\Packages\\A\\AC\\x.tmp"});
    EXPECT_EQ(expand_rule_path(platform, root + "\\Packages\\B\\..\\A\\AC\\"),
              std::vector<std::string>{root + "\\Packages\\A\\AC"});
    auto windows = expand_rule_path(platform, "%WinDir%");
    ASSERT_EQ(windows.size(), 1u);
    auto drive = expand_rule_path(platform, "%SystemDrive%");
    ASSERT_EQ(drive.size(), 1u);
    EXPECT_EQ(drive[0].size(), 3u);  // "C:\", the root, not the current folder on C:
    EXPECT_EQ(drive[0].substr(1), ":\\");

    const char* key = "Software\\OrvikRulesTest32";
    // The key exists in the 32-bit view while the rule names plain HKLM\Software, so on 64-bit
    // Windows "Present" is found only if detection looks in that view too.
    ASSERT_TRUE(platform.registry.create_key(platform::RegRoot::LocalMachine, key, platform::RegView::Wow64_32).ok());
    // "Absent" fails on both its key and its file. "File" holds because "?" matches A, whose AC
    // exists.
    auto rules = parse_winapp2(std::string("[Present]\nDetect=HKLM\\") + key + "\n" +
                               "[Absent]\nDetect=HKLM\\Software\\OrvikRulesAbsent\nDetectFile=" + root +
                               "\\Packages\\*\\nothing.exe\n" + "[File]\nDetectFile=" + root + "\\Packages\\?\\AC\n");
    bridge::Pools pools;
    std::vector<std::string> names;
    for (const Rule* rule : detect_rules(platform, pools, rules)) names.push_back(rule->name);
    (void)platform.registry.delete_tree(platform::RegRoot::LocalMachine, key, platform::RegView::Wow64_32);
    EXPECT_EQ(names, (std::vector<std::string>{"Present", "File"}));
}

TEST(RulesOnWin32Build, CarriedRulesAreEmbedded) {
    auto store = parse_rules_file(carried_rules_text());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->version, "260730");
    EXPECT_EQ(store->rules.size(), carried_rule_count());
    // A changed rule set needs this number and the version above updated together.
    EXPECT_EQ(store->rules.size(), 4067u);
}

}  // namespace
}  // namespace orvik::winapp2
