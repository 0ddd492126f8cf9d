#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "cleaner/evaluate.h"
#include "cleaner/scan.h"
#include "bridge/tasks.h"
#include "memory_machine.h"
#include "winapp2/parser.h"

namespace orvik::cleaner {
namespace {

using testing::cleaner_fakes::MemoryMachine;

constexpr int64_t kSecond = 1'000'000'000;

// Items made from a rule text, one per rule, group "apps" unless the name starts with "sys_".
struct RuleItems {
    std::vector<winapp2::Rule> rules;
    std::vector<ScanItem> items;
    explicit RuleItems(std::string_view text) : rules(winapp2::parse_winapp2(text)) {
        for (const winapp2::Rule& rule : rules) {
            ScanItem item;
            item.id = rule.name;
            item.name = rule.name;
            item.rules = {&rule};
            item.group = rule.name.rfind("sys_", 0) == 0 ? "system" : "apps";
            items.push_back(item);
        }
    }
};

struct ScanFixture : ::testing::Test {
    MemoryMachine machine;
    bridge::Pools pools;

    ScanOutput scan(const RuleItems& rule_items) {
        return collect_scan_results(machine.platform, pools, rule_items.items, [] { return false; }, {});
    }
    std::vector<std::string> files_of(const ScanOutput& output, const std::string& id) {
        std::vector<std::string> out;
        auto found = output.results.find(id);
        if (found == output.results.end()) return out;
        for (const FoundFile& file : found->second.files) out.push_back(file.path);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ScanFixture, GuardsMasksAndFlags) {
    machine.fs.add_file("C:\\Windows\\a.log", 1);
    machine.fs.add_file("C:\\Windows\\System32\\b.log", 1);
    machine.fs.add_file("C:\\Windows\\Temp\\t.tmp", 1);
    machine.fs.add_file("C:\\Windows\\Temp\\Deep\\d.tmp", 1);
    machine.fs.add_file("C:\\Users\\me\\Documents\\thesis.docx", 1);
    machine.fs.add_file("C:\\Users\\me\\Desktop\\note.txt", 1);
    machine.fs.add_file("C:\\root.log", 1);
    machine.fs.add_file("C:\\Data\\README", 1);
    machine.fs.add_file("C:\\Data\\Sub\\x.txt", 1);
    machine.fs.add_file("C:\\Outside\\o.txt", 1);
    machine.fs.add_link("C:\\Data\\Link", "C:\\Outside");
    machine.fs.add_link("C:\\Entry", "C:\\Data");

    struct Row {
        const char* rule;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"%WinDir%|*", {}},
        {"%WinDir%|*.log", {"C:\\Windows\\a.log"}},
        {"%WinDir%\\Temp|*", {"C:\\Windows\\Temp\\t.tmp"}},
        {"%WinDir%\\Temp|*|RECURSE", {"C:\\Windows\\Temp\\Deep\\d.tmp", "C:\\Windows\\Temp\\t.tmp"}},
        {"%WinDir%\\System32\\..|*|RECURSE", {}},
        {"%WinDir%\\Temp\\..\\System32|*.log|RECURSE", {}},
        {"%UserProfile%\\Desktop\\..|*|RECURSE", {}},
        {"%UserProfile%\\Desktop\\.|*.txt|RECURSE", {}},
        {"%UserProfile%\\Documents|**", {}},
        // PRUNE without RECURSE is held to the guards of a recursive key.
        {"%WinDir%|*.log|PRUNE", {}},
        {"C:\\|*|RECURSE", {}},
        {"C:\\|*.log", {"C:\\root.log"}},
        {"C:\\Data|*.*", {"C:\\Data\\README"}},
        {"C:\\Data|*|RECURSE", {"C:\\Data\\README", "C:\\Data\\Sub\\x.txt"}},
        {"C:\\Entry|*.txt|RECURSE", {"C:\\Entry\\Sub\\x.txt"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        RuleItems items(std::string("[r]\nFileKey1=") + row.rule + "\n");
        EXPECT_EQ(files_of(scan(items), "r"), row.expected);
    }
}

TEST_F(ScanFixture, RemoveSelfAndPruneRecordFoldersOnlyWhereTheGuardsAllow) {
    machine.fs.add_folder("C:\\Cache\\Empty");
    machine.fs.add_file("C:\\Cache2\\x.tmp", 1);
    RuleItems items(
        "[only_folder]\nFileKey1=C:\\Cache|*.tmp|REMOVESELF\n"
        "[pruned]\nFileKey1=C:\\Cache2|*.tmp|PRUNE\n"
        "[protected]\nFileKey1=%WinDir%|*.tmp|PRUNE\n");
    auto output = scan(items);
    EXPECT_EQ(output.results.count("only_folder"), 0u);  // a folder alone is not listed
    ASSERT_EQ(output.results.count("pruned"), 1u);
    ASSERT_EQ(output.results["pruned"].folders.size(), 1u);
    EXPECT_TRUE(output.results["pruned"].folders[0].prune);
    EXPECT_EQ(output.results.count("protected"), 0u);
}

TEST_F(ScanFixture, Older24AndExcludes) {
    int64_t now = machine.clock.unix_ms() * 1'000'000;
    machine.fs.add_file("C:\\Old\\exact.tmp", 1, now - 86'400 * kSecond);
    machine.fs.add_file("C:\\Old\\older.tmp", 1, now - 86'401 * kSecond);
    machine.fs.add_file("C:\\Old\\future.tmp", 1, now + kSecond);
    machine.fs.add_file("C:\\Data\\a.log", 1);
    machine.fs.add_file("C:\\Data\\Sub\\a.log", 1);
    machine.fs.add_file("C:\\Data\\Keep\\x.txt", 1);
    machine.fs.add_file("C:\\Data\\Keep\\Deep\\y.dat", 1);
    machine.fs.add_file("C:\\Data\\Txt\\n.txt", 1);
    machine.fs.add_file("C:\\Data\\Txt\\n.dat", 1);
    RuleItems items(
        "[older]\nFileKey1=C:\\Old|*.tmp|OLDER24\n"
        "[ex]\nFileKey1=C:\\Data|*|RECURSE\nExcludeKey1=FILE|C:\\Data\\|a.log\n"
        "ExcludeKey2=PATH|C:\\Data\\Keep\\|*.*\nExcludeKey3=PATH|C:\\Data\\Txt\\|*.txt\n");
    auto output = scan(items);
    EXPECT_EQ(files_of(output, "older"), (std::vector<std::string>{"C:\\Old\\older.tmp"}));
    EXPECT_EQ(files_of(output, "ex"), (std::vector<std::string>{"C:\\Data\\Sub\\a.log", "C:\\Data\\Txt\\n.dat"}));
}

TEST_F(ScanFixture, RegistryKeysAndValuesInEitherView) {
    using platform::RegRoot;
    using platform::RegView;
    ASSERT_TRUE(machine.registry.create_key(RegRoot::CurrentUser, "Software\\Vendor\\App", RegView::Native64).ok());
    ASSERT_TRUE(machine.registry.set_value(RegRoot::CurrentUser, "Software\\App", platform::RegValue::string("Last", "x"),
                                           RegView::Native64).ok());
    ASSERT_TRUE(machine.registry.set_value(RegRoot::CurrentUser, "Software\\App", platform::RegValue::string("", "d"),
                                           RegView::Native64).ok());
    ASSERT_TRUE(machine.registry.create_key(RegRoot::LocalMachine, "Software\\Only32", RegView::Wow64_32).ok());
    ASSERT_TRUE(machine.registry.create_key(RegRoot::CurrentUser, "Software\\App\\Keep", RegView::Native64).ok());
    RuleItems items(
        "[r]\nRegKey1=HKCU\\Software\nRegKey2=HKCU\\Software\\Vendor\\App\nRegKey3=HKCU\\Software\\App|Last\n"
        "RegKey4=HKCU\\Software\\App|Missing\nRegKey5=HKCU\\Software\\App|\nRegKey6=HKLM\\Software\\Only32\n"
        "RegKey7=HKEY_CURRENT_USER\\Software\\App\nRegKey8=HKCU\\Software\\App\\Keep\\Deeper\nRegKey9=HKXX\\A\\B\n"
        "ExcludeKey1=REG|HKCU\\Software\\App\\Keep\n");
    auto output = scan(items);
    ASSERT_EQ(output.results.count("r"), 1u);
    const auto& entries = output.results["r"].registry_entries;
    std::vector<RegistryEntry> expected{
        {"HKCU\\Software\\Vendor\\App", std::nullopt, RegView::Native64},
        {"HKCU\\Software\\App", std::string("Last"), RegView::Native64},
        {"HKCU\\Software\\App", std::string(""), RegView::Native64},
        {"HKLM\\Software\\Only32", std::nullopt, RegView::Wow64_32},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(ScanFixture, ClaimsGoToBuiltinsFirstThenTheLargerItem) {
    machine.fs.add_file("C:\\Shared\\a.tmp", 100);
    machine.fs.add_file("C:\\Shared\\b.tmp", 5);
    machine.fs.add_file("C:\\Only\\c.tmp", 7);
    RuleItems items(
        "[app_all]\nFileKey1=C:\\Shared|*.tmp\n"
        "[app_claimed]\nFileKey1=C:/Shared//|a.tmp\n"
        "[sys_b]\nFileKey1=C:\\Shared|b.tmp\n"
        "[app_only]\nFileKey1=C:\\Only|*\n");
    auto output = scan(items);
    EXPECT_EQ(files_of(output, "sys_b"), (std::vector<std::string>{"C:\\Shared\\b.tmp"}));
    EXPECT_EQ(files_of(output, "app_all"), (std::vector<std::string>{"C:\\Shared\\a.tmp"}));
    EXPECT_EQ(output.results.count("app_claimed"), 0u);
    std::vector<std::string> order;
    for (const CleanItem& item : output.reply) order.push_back(item.id + ":" + std::to_string(item.size));
    EXPECT_EQ(order, (std::vector<std::string>{"app_all:100", "app_only:7", "sys_b:5"}));
}

// A browser's cache rule that also matches its history and cookie journals leaves them to the
// privacy kinds, ticked or not: they are found once across the two modules.
TEST_F(ScanFixture, TheOtherModulesKindsClaimFirstAndAreNotReported) {
    const std::string profile = "C:\\Users\\me\\AppData\\Local\\Chrome\\Default";
    machine.fs.add_file(profile + "\\Cache\\data_1", 300);
    machine.fs.add_file(profile + "\\History-journal", 20);
    machine.fs.add_file(profile + "\\Network\\Cookies-journal", 10);
    machine.fs.add_file(profile + "\\Network\\Cookies", 40);
    RuleItems junk("[Chrome Cache]\nFileKey1=" + profile + "\\Cache|*\nFileKey2=" + profile +
                   "|*-journal|RECURSE\n");
    RuleItems kinds("[Chrome History]\nFileKey1=" + profile + "|History*\n"
                    "[Chrome Cookies]\nFileKey1=" + profile + "\\Network|Cookies*\n");
    for (ScanItem& item : kinds.items) item.checked = false;
    auto output = collect_scan_results(machine.platform, pools, junk.items, [] { return false; }, {}, kinds.items);
    EXPECT_EQ(files_of(output, "Chrome Cache"), (std::vector<std::string>{profile + "\\Cache\\data_1"}));
    EXPECT_EQ(output.results.size(), 1u);
    ASSERT_EQ(output.reply.size(), 1u);
    EXPECT_EQ(output.reply[0].size, 300u);
    EXPECT_EQ(output.reply[0].count, 1u);
    // Without them the cache item takes the journals.
    auto alone = scan(junk);
    EXPECT_EQ(files_of(alone, "Chrome Cache").size(), 3u);
}

// A rule that searches a whole profile and then walks its cache reads each folder from disk
// once, and finds what separate walks would, in walk order.
TEST_F(ScanFixture, OverlappingWalksOfOneItemListEachFolderOnce) {
    machine.fs.add_file("C:\\Profile\\top-journal", 1);
    machine.fs.add_file("C:\\Profile\\Default\\a.ldb", 2);
    machine.fs.add_file("C:\\Profile\\Default\\Cache\\d1\\c1", 3);
    machine.fs.add_file("C:\\Profile\\Default\\Cache\\d1\\x-journal", 4);
    machine.fs.add_file("C:\\Profile\\Other\\o.txt", 5);
    RuleItems items(
        "[Browser]\nFileKey1=C:\\Profile|*-journal|RECURSE\nFileKey2=C:\\Profile\\Default\\Cache|*|RECURSE\n"
        "FileKey3=C:\\Profile\\Default|*.ldb\n"
        "[Again]\nFileKey1=C:\\Profile\\Default\\Cache|*|RECURSE\n");
    std::map<std::string, int> listed;
    std::mutex lock;
    machine.fs.on_list = [&](const std::string& folder) {
        std::lock_guard<std::mutex> guard(lock);
        ++listed[folder];
    };
    auto output = scan(items);
    machine.fs.on_list = nullptr;
    std::vector<std::string> found;
    for (const FoundFile& file : output.results.at("Browser").files) found.push_back(file.path);
    EXPECT_EQ(found, (std::vector<std::string>{"C:\\Profile\\top-journal",
                                               "C:\\Profile\\Default\\Cache\\d1\\x-journal",
                                               "C:\\Profile\\Default\\Cache\\d1\\c1", "C:\\Profile\\Default\\a.ldb"}));
    // Another item walks on its own: "Again" lists the cache folders a second time.
    EXPECT_EQ(listed["C:\\Profile"], 1);
    EXPECT_EQ(listed["C:\\Profile\\Other"], 1);
    EXPECT_EQ(listed["C:\\Profile\\Default"], 1);
    EXPECT_EQ(listed["C:\\Profile\\Default\\Cache"], 2);
    EXPECT_EQ(listed["C:\\Profile\\Default\\Cache\\d1"], 2);
}

// Claims hold across many items, in any spelling of a path, and also for an item whose stored
// result a later one with the same id replaced.
TEST_F(ScanFixture, ClaimsHoldAcrossManyItemsAndReplacedIds) {
    std::string rules = "[sys_dup]\nFileKey1=C:\\Dup|*\n[sys_dup]\nFileKey1=C:\\Other|*\n";
    for (int i = 0; i < 12; ++i) {
        std::string own = "C:\\Own" + std::to_string(i);
        machine.fs.add_file(own + "\\f.tmp", 100 - i);  // earlier items are larger: they claim first
        rules += "[app" + std::to_string(i) + "]\nFileKey1=" + own + "|*\nFileKey2=C:\\Shared|*\n";
    }
    rules += "[late]\nFileKey1=C:/Shared//|*\nFileKey2=C:\\Dup|*\n";
    machine.fs.add_file("C:\\Shared\\s.tmp", 1);
    machine.fs.add_file("C:\\Dup\\d.tmp", 1);
    machine.fs.add_file("C:\\Other\\o.tmp", 1);
    RuleItems items(rules);
    auto output = scan(items);
    EXPECT_EQ(files_of(output, "app0"), (std::vector<std::string>{"C:\\Own0\\f.tmp", "C:\\Shared\\s.tmp"}));
    for (int i = 1; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files_of(output, "app" + std::to_string(i)).size(), 1u);
    }
    // The second "sys_dup" replaced the first in the stored map.
    EXPECT_EQ(files_of(output, "sys_dup"), (std::vector<std::string>{"C:\\Other\\o.tmp"}));
    // "late" finds only paths claimed before, those of the replaced first "sys_dup" included.
    EXPECT_EQ(output.results.count("late"), 0u);
}

// Files are keyed only where roots nest: claims still reach a file from a root above or
// below the one that claimed it, and a root that merely shares a prefix claims nothing.
TEST_F(ScanFixture, ClaimsReachFilesBelowNestingRootsEitherWay) {
    for (const char* path : {"C:\\Tree\\Sub\\x.tmp", "C:\\Tree\\top.tmp", "C:\\Tree2\\Sub\\y.tmp",
                             "C:\\Tree2\\own.tmp", "C:\\TreeX\\z.tmp"})
        machine.fs.add_file(path, 1);
    RuleItems items(
        "[sys_outer]\nFileKey1=C:\\Tree|*|RECURSE\n"
        "[sys_inner]\nFileKey1=C:\\Tree2\\Sub|*\n"
        "[app_inner]\nFileKey1=C:\\Tree\\Sub|*\nFileKey2=C:\\TreeX|*\n"
        "[app_outer]\nFileKey1=C:\\Tree2|*|RECURSE\n");
    auto output = scan(items);
    EXPECT_EQ(files_of(output, "sys_outer"), (std::vector<std::string>{"C:\\Tree\\Sub\\x.tmp", "C:\\Tree\\top.tmp"}));
    EXPECT_EQ(files_of(output, "sys_inner"), (std::vector<std::string>{"C:\\Tree2\\Sub\\y.tmp"}));
    EXPECT_EQ(files_of(output, "app_inner"), (std::vector<std::string>{"C:\\TreeX\\z.tmp"}));
    EXPECT_EQ(files_of(output, "app_outer"), (std::vector<std::string>{"C:\\Tree2\\own.tmp"}));
}

TEST(ScanIds, RepeatedIdsBecomeDistinctAndTheFirstKeepsItsForm) {
    std::vector<ScanItem> items(4);
    items[0].id = "rule::Foo";
    items[1].id = "rule::Foo";
    items[2].id = "rule::Foo#2";
    items[3].id = "rule::Foo";
    make_ids_unique(items);
    EXPECT_EQ(items[0].id, "rule::Foo");
    EXPECT_EQ(items[1].id, "rule::Foo#3");
    EXPECT_EQ(items[2].id, "rule::Foo#2");
    EXPECT_EQ(items[3].id, "rule::Foo#4");
}

TEST_F(ScanFixture, TwoRulesOfOneNameKeepTheirOwnFiles) {
    machine.fs.add_file("C:\\A\\a.tmp", 1);
    machine.fs.add_file("C:\\B\\b.tmp", 1);
    RuleItems items("[Same]\nFileKey1=C:\\A|*\n[Same]\nFileKey1=C:\\B|*\n");
    make_ids_unique(items.items);
    auto output = scan(items);
    EXPECT_EQ(output.reply.size(), 2u);
    EXPECT_EQ(files_of(output, "Same").size() + files_of(output, "Same#2").size(), 2u);
}

TEST(RegistryKeyForm, NormalizesRootsAndCase) {
    EXPECT_EQ(normalize_registry_key("HKEY_CURRENT_USER\\Software\\X"), "hkcu\\software\\x");
    EXPECT_EQ(normalize_registry_key("hkcu\\software\\x"), "hkcu\\software\\x");
    EXPECT_EQ(normalize_registry_key("HKEY_LOCAL_MACHINE"), "hklm\\");
}

// The whole scan through AppState, with the machine's rule store and built-in rules.
struct ModuleScanFixture : ScanFixture {
    testing::RecordingHost host;
    app::AppState state;
    app::App app{machine.platform, host, state, pools};
};

TEST_F(ModuleScanFixture, CompletedScanStoresAndRepliesSorted) {
    machine.fs.add_file("C:\\Users\\me\\AppData\\Local\\Temp\\old.tmp", 10, 0);
    machine.shell.bin = {500, 2};
    auto reply = scan_module(app, "Junk");
    std::vector<std::string> ids;
    for (const auto& item : reply) ids.push_back(item.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "sys_temp_user"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "sys_recycle_bin"), ids.end());
    EXPECT_EQ(state.junk_results.value.size(), reply.size());
    auto events = host.events_named("scan-progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload, R"({"current":"","module":"Junk","percent":1.0})");

    auto privacy = scan_module(app, "privacy");
    std::vector<std::string> privacy_ids;
    for (const auto& item : privacy) privacy_ids.push_back(item.id + (item.checked ? "+" : "-"));
    EXPECT_NE(std::find(privacy_ids.begin(), privacy_ids.end(), "win_clipboard+"), privacy_ids.end());
    EXPECT_NE(std::find(privacy_ids.begin(), privacy_ids.end(), "win_dns_cache-"), privacy_ids.end());
}

TEST_F(ModuleScanFixture, EmptyBinGivesNoItem) {
    machine.shell.bin = {0, 0};
    for (const auto& item : scan_module(app, "junk")) EXPECT_NE(item.id, "sys_recycle_bin");
}

TEST_F(ModuleScanFixture, CancelAndSupersede) {
    machine.fs.add_file("C:\\Users\\me\\AppData\\Local\\Temp\\old.tmp", 10, 0);
    machine.shell.bin = {500, 2};
    scan_module(app, "junk");  // a completed scan's results
    ASSERT_FALSE(state.junk_results.value.empty());

    struct Row {
        const char* name;
        bool cancel;
        bool final_event;
        bool results_kept;
    };
    for (Row row : {Row{"cancelled", true, true, false}, Row{"superseded", false, false, true}}) {
        SCOPED_TRACE(row.name);
        scan_module(app, "junk");
        size_t before = state.junk_results.value.size();
        size_t events_before = host.events_named("scan-progress").size();
        bool fired = false;
        machine.fs.on_list = [&](const std::string& folder) {
            if (fired || folder != "C:\\Users\\me\\AppData\\Local\\Temp") return;
            fired = true;
            if (row.cancel) state.junk_cancelled.exchange(true);
            else state.junk_generation.fetch_add(1);  // a newer scan has started
        };
        auto reply = scan_module(app, "junk");
        machine.fs.on_list = nullptr;
        EXPECT_TRUE(fired);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(state.junk_results.value.size(), row.results_kept ? before : 0u);
        auto events = host.events_named("scan-progress");
        bool has_final = events.size() > events_before &&
                         events.back().payload == R"({"current":"","module":"junk","percent":1.0})";
        EXPECT_EQ(has_final, row.final_event);
    }
}

}  // namespace
}  // namespace orvik::cleaner
