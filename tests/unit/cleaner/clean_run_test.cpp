#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>

#include "cleaner/clean_run.h"
#include "cleaner/guards.h"
#include "cleaner/scan.h"
#include "app/command_registration.h"
#include "bridge/tasks.h"
#include "memory_machine.h"

namespace orvik::cleaner {
namespace {

using platform::RegRoot;
using platform::RegView;

constexpr const char* kBackup = "C:\\Data\\backup";

struct CleanFixture : ::testing::Test {
    testing::cleaner_fakes::MemoryMachine machine;
    bridge::Pools pools;
    testing::RecordingHost host;
    app::AppState state;
    app::App app{machine.platform, host, state, pools};

    // Stores an item whose files were found under `root`.
    ItemResult& store(const std::string& id, const std::string& root, const std::vector<std::string>& files,
                      const std::string& module = "junk") {
        ItemResult result;
        for (const std::string& file : files)
            if (!machine.fs.has(file)) machine.fs.add_file(file, 10);
        auto scanned = testing::cleaner_fakes::scan_root(machine.fs, root);
        result.roots.push_back(scanned.root);
        for (const std::string& file : files) result.add_file(file, 10, 0, scanned.folder(file));
        auto& map = module == "privacy" ? state.privacy_results.value : state.junk_results.value;
        return map[id] = std::move(result);
    }
    CleanReport clean(const std::vector<std::string>& ids, const std::string& module = "junk") {
        return clean_items(app, module, ids, kBackup, reg_tool_exporter(machine.runner));
    }
    size_t exports() {
        size_t n = 0;
        for (auto& call : machine.runner.calls) n += call[0] == "reg";
        return n;
    }
};

TEST_F(CleanFixture, NothingSelectedGivesZerosAndOneFinalEvent) {
    store("a", "C:\\Temp", {"C:\\Temp\\a.tmp"});
    for (auto ids : {std::vector<std::string>{}, std::vector<std::string>{"unknown"}}) {
        CleanReport report = clean(ids, "JUNK");
        EXPECT_EQ(to_json(report).dump(),
                  R"({"freed":0,"deleted":0,"skipped":0,"registry":0,)"
                  R"("skippedWhy":{"inUse":0,"denied":0,"changed":0,"failed":0,"readOnlyDrive":0}})");
    }
    auto events = host.events_named("clean-progress");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, R"({"module":"JUNK","percent":1.0})");
    EXPECT_FALSE(machine.fs.has(kBackup));
    EXPECT_EQ(state.junk_results.value.size(), 1u);
}

TEST_F(CleanFixture, FilesAreCountedOnceAndCleanedIdsLeaveTheStore) {
    store("a", "C:\\Temp", {"C:\\Temp\\a.tmp", "C:\\Temp\\shared.tmp"});
    store("b", "C:\\Temp", {"C:/Temp//shared.tmp", "C:\\Temp\\busy.tmp", "C:\\Temp\\ro.tmp"});
    store("keep", "C:\\Temp", {"C:\\Temp\\k.tmp"});
    machine.fs.locked.insert("C:\\Temp\\busy.tmp");
    ASSERT_TRUE(machine.fs.set_attributes("C:\\Temp\\ro.tmp", platform::attr::kReadOnly).ok());
    CleanReport report = clean({"a", "b", "a"});
    EXPECT_EQ(report.deleted, 3u);
    EXPECT_EQ(report.freed, 30u);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.why.in_use, 1u);
    EXPECT_EQ(report.why.total(), report.skipped);
    EXPECT_EQ(state.junk_results.value.count("a"), 0u);
    EXPECT_EQ(state.junk_results.value.count("b"), 0u);
    EXPECT_EQ(state.junk_results.value.count("keep"), 1u);
    EXPECT_TRUE(clean_details(state, "junk", "a", 10).empty());
}

TEST_F(CleanFixture, TheRecycleBinItemCountsAndListsTheBinsItems) {
    machine.shell.bin = {700, 2};
    machine.shell.recycled = {{"C:\\Users\\me\\old.docx", 200}, {"D:\\big.zip", 500}};
    auto reply = scan_module(app, "junk");
    auto bin = std::find_if(reply.begin(), reply.end(), [](const CleanItem& i) { return i.id == "sys_recycle_bin"; });
    ASSERT_NE(bin, reply.end());
    EXPECT_EQ(bin->size, 700u);
    EXPECT_EQ(bin->count, 2u);
    EXPECT_EQ(to_json(clean_details(state, "junk", "sys_recycle_bin", 10)).dump(),
              R"([{"path":"D:\\big.zip","size":500},{"path":"C:\\Users\\me\\old.docx","size":200}])");
    EXPECT_EQ(clean_details(state, "junk", "sys_recycle_bin", 1).size(), 1u);
    // The row's count is what the clean reports as removed.
    EXPECT_EQ(clean({"sys_recycle_bin"}).deleted, bin->count);
}

TEST_F(CleanFixture, AFolderSwappedForALinkBetweenScanAndCleanIsNotFollowed) {
    machine.fs.add_file("C:\\Users\\me\\AppData\\Local\\Temp\\Sub\\victim.txt", 10, 0);
    machine.fs.add_file("C:\\Users\\me\\Documents\\victim.txt", 10, 0);
    machine.fs.add_file("C:\\Users\\me\\Documents\\Inner\\x", 10, 0);
    scan_module(app, "junk");
    ASSERT_EQ(clean_details(state, "junk", "sys_temp_user", 10).size(), 1u);
    machine.fs.erase_tree("C:\\Users\\me\\AppData\\Local\\Temp\\Sub");
    machine.fs.add_link("C:\\Users\\me\\AppData\\Local\\Temp\\Sub", "C:\\Users\\me\\Documents");
    CleanReport report = clean({"sys_temp_user"});
    EXPECT_EQ(report.deleted, 0u);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.why.changed, 1u);
    EXPECT_TRUE(machine.fs.has("C:\\Users\\me\\Documents\\victim.txt"));
    EXPECT_TRUE(machine.fs.has("C:\\Users\\me\\Documents\\Inner"));
    EXPECT_TRUE(machine.fs.has("C:\\Users\\me\\AppData\\Local\\Temp\\Sub"));  // the link itself stays
}

TEST_F(CleanFixture, PruneAndRemoveSelfFolders) {
    machine.fs.add_file("C:\\Cache\\A\\B\\f.tmp", 10, 0);
    machine.fs.add_file("C:\\Cache\\Keep\\deep\\keep.dat", 10, 0);
    machine.fs.add_file("C:\\Gone\\X\\g.tmp", 10, 0);
    ItemResult& pruned = store("pruned", "C:\\Cache", {"C:\\Cache\\A\\B\\f.tmp"});
    pruned.folders.push_back({"C:\\Cache", true, 0});
    ItemResult& removed = store("removed", "C:\\Gone", {"C:\\Gone\\X\\g.tmp"});
    removed.folders.push_back({"C:\\Gone", false, 0});
    clean({"pruned", "removed"});
    EXPECT_TRUE(machine.fs.has("C:\\Cache"));
    EXPECT_FALSE(machine.fs.has("C:\\Cache\\A"));
    EXPECT_TRUE(machine.fs.has("C:\\Cache\\Keep\\deep\\keep.dat"));
    EXPECT_FALSE(machine.fs.has("C:\\Gone"));
}

TEST_F(CleanFixture, RegistryIsBackedUpPerKeyAndViewBeforeDeletion) {
    ASSERT_TRUE(machine.registry.create_key(RegRoot::CurrentUser, "Software\\A\\B", RegView::Native64).ok());
    ASSERT_TRUE(machine.registry.set_value(RegRoot::LocalMachine, "Software\\X", platform::RegValue::string("Val", "1"),
                                           RegView::Wow64_32).ok());
    ASSERT_TRUE(machine.registry.create_key(RegRoot::LocalMachine, "Software\\X", RegView::Native64).ok());
    ASSERT_TRUE(machine.registry.create_key(RegRoot::CurrentUser, "Software\\Fails\\Here", RegView::Native64).ok());
    machine.runner.failing_exports.insert("HKCU\\Software\\Fails\\Here /reg:64");
    ItemResult& item = store("reg", "C:\\Temp", {});
    item.registry_entries = {
        {"HKCU\\Software\\A\\B", std::nullopt, RegView::Native64},
        // Found only as a value in the 32-bit view, and as a whole key in the 64-bit view.
        {"HKLM\\Software\\X", std::string("Val"), RegView::Wow64_32},
        {"HKLM\\Software\\X", std::nullopt, RegView::Native64},
        {"HKCU\\Software\\Fails\\Here", std::nullopt, RegView::Native64},
        {"HKCU", std::nullopt, RegView::Native64},
        {"HKEY_CURRENT_CONFIG\\Software\\Y", std::nullopt, RegView::Native64},
    };
    machine.runner.failing_exports.insert("HKLM\\Software\\X /reg:64");
    bool deleted_before_export = false;
    KeyExporter tool = reg_tool_exporter(machine.runner);
    KeyExporter watching = [&](const std::string& key, int view, const std::string& file) {
        if (!machine.registry.key_exists(RegRoot::CurrentUser, "Software\\A\\B", RegView::Native64))
            deleted_before_export = true;
        return tool(key, view, file);
    };
    CleanReport report = clean_items(app, "junk", {"reg"}, kBackup, watching);
    EXPECT_FALSE(deleted_before_export);
    EXPECT_EQ(report.registry, 2u);
    EXPECT_FALSE(machine.registry.key_exists(RegRoot::CurrentUser, "Software\\A\\B", RegView::Native64));
    EXPECT_TRUE(machine.registry.key_exists(RegRoot::CurrentUser, "Software\\A", RegView::Native64));
    EXPECT_FALSE(machine.registry.value(RegRoot::LocalMachine, "Software\\X", "Val", RegView::Wow64_32).ok());
    // The 64-bit key's export failed, so it stays although the same key text was saved from
    // the other view.
    EXPECT_TRUE(machine.registry.key_exists(RegRoot::LocalMachine, "Software\\X", RegView::Native64));
    EXPECT_TRUE(machine.registry.key_exists(RegRoot::CurrentUser, "Software\\Fails\\Here", RegView::Native64));
    EXPECT_EQ(exports(), 6u);
}

TEST_F(CleanFixture, ProgressEveryTwoHundredFilesThenFinal) {
    std::vector<std::string> files;
    for (int i = 0; i < 450; ++i) files.push_back("C:\\Temp\\f" + std::to_string(i));
    store("many", "C:\\Temp", files);
    // The clock stands still: the event at 400 falls within 80 ms of the one at 200.
    CleanReport report = clean({"many"});
    EXPECT_EQ(report.deleted, 450u);
    auto events = host.events_named("clean-progress");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().payload, R"({"module":"junk","percent":0.4444444444444444})");
    EXPECT_EQ(events.back().payload, R"({"module":"junk","percent":1.0})");
}

TEST_F(CleanFixture, SpecialActions) {
    machine.shell.bin = {700, 3};
    ItemResult& item = store("specials", "C:\\Temp", {});
    item.specials = {SpecialAction::EmptyRecycleBin, SpecialAction::ClearClipboard, SpecialAction::FlushDns};
    CleanReport report = clean({"specials"});
    EXPECT_EQ(report.freed, 700u);
    EXPECT_EQ(report.deleted, 3u);
    EXPECT_EQ(machine.shell.clipboard_clears.load(), 1);
    EXPECT_EQ(machine.runner.calls.back(), (std::vector<std::string>{"ipconfig", "/flushdns"}));

    machine.shell.bin = {700, 3};
    machine.shell.empty_fails = true;
    store("specials", "C:\\Temp", {}).specials = {SpecialAction::EmptyRecycleBin};
    report = clean({"specials"});
    EXPECT_EQ(report.freed, 0u);
    EXPECT_EQ(report.deleted, 0u);
    EXPECT_EQ(report.skipped, 3u);
    EXPECT_EQ(report.why.failed, 3u);

    // Read-only items the shell leaves behind while reporting success: only what went counts.
    machine.shell.bin = {5700, 3};
    machine.shell.empty_fails = false;
    machine.shell.stays = platform::RecycleBinInfo{5000, 2};
    store("specials", "C:\\Temp", {}).specials = {SpecialAction::EmptyRecycleBin};
    report = clean({"specials"});
    EXPECT_EQ(report.freed, 700u);
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_EQ(report.skipped, 2u);
    EXPECT_EQ(report.why.failed, 2u);

    // Items denied to the shell are counted as denied, never as in use.
    machine.shell.bin = {700, 3};
    machine.shell.stays = std::nullopt;
    machine.shell.empty_fails = true;
    machine.shell.empty_error = ErrorCode::AccessDenied;
    store("specials", "C:\\Temp", {}).specials = {SpecialAction::EmptyRecycleBin};
    report = clean({"specials"});
    EXPECT_EQ(report.why.denied, 3u);
    EXPECT_EQ(report.why.in_use, 0u);

    // Items the program's own pass leaves count each under its own reason.
    machine.shell.bin = {700, 3};
    machine.shell.own_leaves = platform::RecycleBinInfo{600, 2};
    machine.shell.own_stayed = {{Error::from_code(ErrorCode::InUse), 100}, {Error::from_code(ErrorCode::ReadOnlyAsIs), 500}};
    store("specials", "C:\\Temp", {}).specials = {SpecialAction::EmptyRecycleBin};
    report = clean({"specials"});
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_EQ(report.skipped, 2u);
    EXPECT_EQ(report.why.in_use, 1u);
    EXPECT_EQ(report.why.read_only_drive, 1u);
    EXPECT_EQ(report.why.denied, 0u);
}

// A file of a listed name written again after the scan (a rotated log, a temp file made anew)
// is not what the scan showed: the clean leaves it and says it changed.
TEST_F(CleanFixture, AFileWrittenAgainAfterTheScanIsKeptAsChanged) {
    const std::string temp = "C:\\Users\\me\\AppData\\Local\\Temp\\";
    machine.fs.add_file(temp + "old.log", 10, 1000);
    machine.fs.add_file(temp + "rotated.log", 10, 1000);
    scan_module(app, "junk");
    machine.fs.erase_tree(temp + "rotated.log");
    machine.fs.add_file(temp + "rotated.log", 12, 5000);
    CleanReport report = clean({"sys_temp_user"});
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.why.changed, 1u);
    EXPECT_FALSE(machine.fs.has(temp + "old.log"));
    EXPECT_TRUE(machine.fs.has(temp + "rotated.log"));
}

TEST_F(CleanFixture, DetailsListLargestFilesThenRegistryEntries) {
    ItemResult result;
    result.add_file("C:\\T\\small", 1);
    result.add_file("C:\\T\\big", 30);
    result.add_file("C:\\T\\mid", 20);
    for (int i = 0; i < 5; ++i) result.registry_entries.push_back({"HKCU\\Software\\K" + std::to_string(i), std::nullopt, RegView::Native64});
    result.registry_entries[0].value = "";
    state.junk_results.value["item"] = result;
    EXPECT_EQ(to_json(clean_details(state, "junk", "item", 4)).dump(),
              R"([{"path":"C:\\T\\big","size":30},{"path":"C:\\T\\mid","size":20},{"path":"C:\\T\\small","size":1},)"
              R"({"path":"HKCU\\Software\\K0\\","size":0}])");
    EXPECT_TRUE(clean_details(state, "junk", "item", 0).empty());
    EXPECT_TRUE(clean_details(state, "Privacy", "other", 10).empty());
    EXPECT_TRUE(clean_details(state, "privacy", "item", 10).empty());
    EXPECT_EQ(clean_details(state, "Privacy", "item", 10).size(), 8u);  // not "privacy": the junk results
}

TEST_F(CleanFixture, DetailsDoNotHoldTheCallingThreadWhileACleanRunsOn) {
    bridge::CommandTable table = app::make_command_table();
    std::unique_lock<std::mutex> held(state.junk_results.lock);  // as a running clean holds it
    std::promise<std::string> replied;
    bool returned = false;
    table.invoke(app, "clean_details", Json{{"module", "junk"}, {"id", "x"}, {"limit", uint64_t(200)}},
                 [&](const bridge::Outcome& outcome) { replied.set_value(outcome.ok() ? outcome.value().dump() : outcome.error()); });
    returned = true;
    auto future = replied.get_future();
    EXPECT_TRUE(returned);
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held.unlock();
    EXPECT_EQ(future.get(), "[]");

    std::promise<std::string> rejected;
    table.invoke(app, "clean_details", Json{{"module", "junk"}, {"id", "x"}},
                 [&](const bridge::Outcome& outcome) { rejected.set_value(outcome.error()); });
    EXPECT_EQ(rejected.get_future().get(),
              "invalid args `limit` for command `clean_details`: command clean_details missing required key limit");
}

TEST_F(CleanFixture, CancelSetsOnlyTheNamedModulesFlag) {
    bridge::CommandTable table = app::make_command_table();
    for (const char* module : {"junk", "Privacy", "anything"}) {
        state.junk_cancelled = false;
        table.invoke(app, "clean_cancel", Json{{"module", module}}, [](const bridge::Outcome&) {});
        EXPECT_TRUE(state.junk_cancelled.load()) << module;
        EXPECT_FALSE(state.privacy_cancelled.load()) << module;
    }
    table.invoke(app, "clean_cancel", Json{{"module", "privacy"}}, [](const bridge::Outcome&) {});
    EXPECT_TRUE(state.privacy_cancelled.load());
}

}  // namespace
}  // namespace orvik::cleaner
