/*
 * Moves a folder to another drive behind a junction and brings it back, on a simulated machine,
 * then checks what the disk, the junction and the saved records hold after a success, a refusal or
 * a failure. The fixture keeps one machine for the whole of a test, so a move made early in it is
 * the starting state for the restore that follows. Failures come from a file system wrapped around
 * that machine's own: the operation runs on the wrapped one, the checks read the plain one. The
 * last tests list the folders that could be moved and compare the reason a row carries with the
 * error the move gives.
 */
#include "migrator/move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "migrator/candidates.h"
#include "migrator/records.h"
#include "support/failing_file_system.h"
#include "support/fakes.h"
#include "support/test_machine.h"

namespace orvik::mig {
namespace {

using testing::FsOp;

constexpr const char* kPhotos = "C:\\Data\\Photos";
// The place on the other drive is built from the source path: the drive letter becomes a folder,
// so C:\Data\Photos sent to D: lands in D:\OrvikMigrated\C\Data\Photos. Folders of the same name
// from different places therefore do not meet.
constexpr const char* kTarget = "D:\\OrvikMigrated\\C\\Data\\Photos";

// GoogleTest builds a new fixture for each test, so no junction or record carries over from one
// test to the next. Within a test the machine is shared, also between the cases of a loop.
class FolderMove : public ::testing::Test {
protected:
    // One file lies at the top and one in a subfolder, so the copy has to recurse. The cases below
    // rely on a.jpg being copied first: the second copy is the one of trip\b.jpg.
    void SetUp() override {
        machine.add_file("C:\\Data\\Photos\\a.jpg", "aaaa");
        machine.add_file("C:\\Data\\Photos\\trip\\b.jpg", "bbbbbb");
    }

    // The folder's files with their contents, wherever the path now leads.
    void expect_folder_intact(const std::string& path) {
        EXPECT_EQ(machine.read(path + "\\a.jpg"), "aaaa") << path;
        EXPECT_EQ(machine.read(path + "\\trip\\b.jpg"), "bbbbbb") << path;
    }

    // Loads the records again at each call, so a check sees what the last operation left saved and
    // not an earlier copy.
    std::vector<Record> records() { return load_migrations(machine.platform()).records; }

    testing::TestMachine machine;
    std::vector<double> percents;
    // Percentages are fractions that end at 1.0. They pile up over all calls in a test, because
    // nothing clears the vector between a move and the restore after it.
    CopyProgress progress = [this](double percent, std::string_view) { percents.push_back(percent); };
};

TEST_F(FolderMove, MovesBehindAJunctionAndRestores) {
    // Both arguments end in a backslash on purpose: the junction, the record and the returned path
    // must still come out in the plain form of the two constants.
    auto moved = move_folder(machine.platform(), "C:\\Data\\Photos\\", "D:\\", progress);
    ASSERT_TRUE(moved.ok()) << moved.error().text();
    EXPECT_EQ(*moved, kTarget);
    // The junction is read as a link here, while the next check follows it. Together they show
    // that the path leads to the other drive and that the files can be reached through it.
    EXPECT_EQ(read_junction(machine.fs(), kPhotos), kTarget);
    expect_folder_intact(kPhotos);  // through the junction
    expect_folder_intact(kTarget);
    EXPECT_FALSE(machine.exists("C:\\Data\\Photos.orvik-old"));
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].source, kPhotos);
    EXPECT_EQ(records()[0].target, kTarget);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 1.0);

    // The lower-case path must find the record that was saved as C:\Data\Photos, since Windows
    // paths do not differ by case.
    auto restored = restore_folder(machine.platform(), "c:\\data\\photos", progress);
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    EXPECT_FALSE(read_junction(machine.fs(), kPhotos));
    expect_folder_intact(kPhotos);
    EXPECT_FALSE(machine.exists("D:\\OrvikMigrated"));  // emptied parents removed
    EXPECT_TRUE(records().empty());
    // After the last record is gone the file stays, holding an empty array. A missing file would
    // give the empty string and fail here.
    EXPECT_EQ(machine.fs().read_file(migrations_path(machine.platform())).value_or(""), "[]");
}

// A large file is reported while its blocks are copied, and the steps after the copy say what
// runs, so neither the page's bar nor its words stand still through a long move.
TEST_F(FolderMove, ReportsEachStepAndProgressWithinALargeFile) {
    // 4 << 20 is 4,194,304 bytes, or four blocks of 1 MiB, enough for several reports from within
    // one file.
    const uint64_t big = 4u << 20;
    machine.add_file("C:\\Data\\Photos\\big.raw", std::string(big, 'r'));
    std::vector<std::string> seen;
    std::vector<double> copy_percents;
    size_t big_reports = 0;
    MoveProgress report;
    report.copy = [&](double percent, std::string_view file) {
        copy_percents.push_back(percent);
        if (file == "big.raw") ++big_reports;
        // Repeated reports for one file leave a single entry, so the order of steps and files can
        // be checked by position. The vector of percentages and the counter still take in each
        // report.
        if (seen.empty() || seen.back() != "copy " + std::string(file)) seen.push_back("copy " + std::string(file));
    };
    report.step = [&](MigStep step) { seen.push_back(std::string(step_name(step))); };
    // The move has to run first, because the restore in the second round works on the junction and
    // the record it leaves.
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "move");
        seen.clear();
        copy_percents.clear();
        big_reports = 0;
        if (restore) {
            ASSERT_TRUE(restore_folder(machine.platform(), kPhotos, report).ok());
        } else {
            ASSERT_TRUE(move_folder(machine.platform(), kPhotos, "D:", report).ok());
        }
        // Guards the positions used below: size() - 3 would wrap around on a shorter list.
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(seen[0], "prepare");
        // The step itself is "copy" without a space. A report about a file is "copy " plus its
        // name, so the closing report with an empty name reads "copy " and cannot be taken for the
        // step.
        EXPECT_EQ(seen[1], "copy");
        EXPECT_EQ(seen[seen.size() - 3], "verify");
        EXPECT_EQ(seen[seen.size() - 2], "clean");
        EXPECT_EQ(seen.back(), "copy ");  // the end, after the clean-up
        EXPECT_NE(std::find(seen.begin(), seen.end(), "copy big.raw"), seen.end());
        // Equal neighbours are allowed, but the bar may not run backwards, not even when the
        // reports change from blocks to whole files.
        EXPECT_TRUE(std::is_sorted(copy_percents.begin(), copy_percents.end()));
        // Besides its end, the large file reports as its 1 MiB blocks are copied.
        EXPECT_GE(big_reports, 3u);
        EXPECT_EQ(copy_percents.back(), 1.0);
    }
}

// The fake clock is not advanced, so all four calls fall on the same instant. The second is
// dropped by the rate limit, and the last two get through because their final argument is true;
// that leaves three events.
TEST(MigrationProgress, StepsGoOutAtOnceWithTheirName) {
    testing::FakeClock clock;
    testing::RecordingHost host;
    bridge::ProgressEmitter emitter(host, "mig-progress", clock);
    emit_mig_progress(emitter, "C:\\Data", 0.5, "a.jpg", MigStep::Copy);
    emit_mig_progress(emitter, "C:\\Data", 0.6, "b.jpg", MigStep::Copy);  // within 80 ms: dropped
    emit_mig_progress(emitter, "C:\\Data", 1.0, "", MigStep::Verify, true);
    emit_mig_progress(emitter, "C:\\Data", 1.0, "", MigStep::Clean, true);
    auto events = host.events_named("mig-progress");
    ASSERT_EQ(events.size(), 3u);
    // The payload is compared as text, which also fixes the order of the keys. Inside the raw
    // string the double backslash is the JSON escape for a single one.
    EXPECT_EQ(events[0].payload, R"({"file":"a.jpg","percent":0.5,"source":"C:\\Data","step":"copy"})");
    EXPECT_EQ(Json::parse(events[1].payload)["step"], "verify");
    EXPECT_EQ(Json::parse(events[2].payload)["step"], "clean");
}

TEST_F(FolderMove, RefusalCodes) {
    machine.add_file("C:\\Users\\me\\OneDrive\\Docs\\x.txt", "x");
    machine.set_env("OneDrive", "C:\\Users\\me\\OneDrive");
    machine.add_dir("C:\\Empty");
    // The place C:\Busy would move to already holds a file that C:\Busy does not have, so it
    // cannot pass for the rest of an earlier copy and the move must refuse.
    machine.add_file("D:\\OrvikMigrated\\C\\Busy\\keep.txt", "k");
    machine.add_file("C:\\Busy\\f.txt", "f");
    machine.add_junction("C:\\Linked", "D:\\Elsewhere");
    machine.add_dir("D:\\Elsewhere");
    struct Case {
        const char* source;
        const char* drive;
        std::string expected;
    };
    // Several spellings lead to one folder: forward slashes, a trailing slash and a ".." must not
    // get around the check for C:\Windows. The OneDrive folder itself is "protected", while a
    // folder inside it is "cloud". The drive is accepted as a letter in either case, but a path
    // such as C:\Data is not a drive.
    const Case cases[] = {
        {"C:\\", "D:", "protected"},
        {"C:\\Windows\\Temp", "D:", "protected"},
        {"C:/Windows/", "D:", "protected"},
        {"C:\\Data\\..\\Windows", "D:", "protected"},
        {"C:\\Program Files", "D:", "protected"},
        {"C:\\Users\\me", "D:", "protected"},
        {"C:\\Users", "D:", "protected"},
        {"C:\\Users\\me\\AppData\\Roaming", "D:", "protected"},
        {"C:\\Users\\me\\OneDrive", "D:", "protected"},
        {"C:\\Users\\me\\OneDrive\\Docs", "D:", "cloud"},
        {"C:\\Missing", "D:", "not_found"},
        {"C:\\Linked", "D:", "already_migrated"},
        {kPhotos, "C:\\", "same_drive"},
        {kPhotos, "c:", "same_drive"},
        {kPhotos, "C:\\Data", "bad_drive"},
        {kPhotos, "", "bad_drive"},
        {kPhotos, "Q:", "no_space"},
        {"C:\\Busy", "D:", std::string("target_exists:") + "D:\\OrvikMigrated\\C\\Busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.drive);
        auto moved = move_folder(machine.platform(), c.source, c.drive, progress);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().text(), c.expected);
    }
    // One machine went through all the cases, so a refusal that had already moved, removed or
    // recorded something would show here.
    expect_folder_intact(kPhotos);
    EXPECT_EQ(machine.read("D:\\OrvikMigrated\\C\\Busy\\keep.txt"), "k");
    EXPECT_TRUE(records().empty());
}

TEST_F(FolderMove, NoSpaceWhenTheDestinationIsTooSmall) {
    Json drives = machine.machine().config()["drives"];
    // The folder holds 10 bytes and 1000 are free, yet the move refuses: it asks for room beyond
    // the bare size of the files.
    drives["D:"]["free"] = 1000u;
    machine.set_config("drives", drives);
    auto moved = move_folder(machine.platform(), kPhotos, "D:", progress);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(), "no_space");
}

TEST_F(FolderMove, EveryFailingStepLeavesTheFolderWhereItWas) {
    // A case picks its failing call in one of two ways: by count, or by path when one is given.
    // With a path, nth is not used and stays 0.
    struct Case {
        FsOp op;
        int nth;
        std::string expected_prefix;
        std::string path = {};  // fails the calls on this path instead of the nth call
    };
    // The two writes go through the same operation, so the file name tells which one fails. The
    // path also keeps these cases independent of how many other writes or renames come before.
    const Case cases[] = {
        {FsOp::CopyFile, 2, "copy_failed:C:\\Data\\Photos\\trip\\b.jpg: "},
        {FsOp::Rename, 0, "in_use", "Photos.orvik-old"},
        {FsOp::CreateJunction, 1, "junction_failed"},
        {FsOp::WriteFile, 0, "record_failed:", "migrations.json"},
        {FsOp::WriteFile, 0, "record_failed:", "migration-pending.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(testing::fs_op_name(c.op)) + " " + c.path);
        // A new wrapper for each case starts its count afresh and drops the previous fault. The
        // machine underneath stays the same, so each case also depends on the one before having
        // put everything back.
        testing::FailingFileSystem failing(machine.fs());
        if (c.path.empty())
            failing.fail_nth(c.op, c.nth);
        else
            failing.fail_path(c.op, c.path);
        auto platform = machine.platform_with(failing);
        auto moved = move_folder(platform, kPhotos, "D:", progress);
        ASSERT_FALSE(moved.ok());
        // rfind with position 0 tests for a prefix. Only the code and the path are fixed; the
        // system's own words may follow.
        EXPECT_EQ(moved.error().text().rfind(c.expected_prefix, 0), 0u) << moved.error().text();
        // These checks read the machine directly, so the injected fault cannot hide or distort
        // what is really on disk.
        EXPECT_FALSE(read_junction(machine.fs(), kPhotos));
        expect_folder_intact(kPhotos);
        EXPECT_FALSE(machine.exists(kTarget));
        EXPECT_FALSE(machine.exists("C:\\Data\\Photos.orvik-old"));
        EXPECT_TRUE(records().empty());
    }
}

// The clean-up after a failure removes what the move copied, but not a folder that was there
// before it began.
TEST_F(FolderMove, AFailedCopyKeepsWhatWasAlreadyAtTheTarget) {
    machine.add_dir(kTarget);  // an empty target is used
    testing::FailingFileSystem failing(machine.fs());
    // Failing the second copy means a.jpg had already reached the target, so its absence at the
    // end shows a real clean-up.
    failing.fail_nth(FsOp::CopyFile, 2);
    auto platform = machine.platform_with(failing);
    ASSERT_FALSE(move_folder(platform, kPhotos, "D:", progress).ok());
    EXPECT_TRUE(machine.exists(kTarget));
    EXPECT_FALSE(machine.exists(std::string(kTarget) + "\\a.jpg"));
}

TEST_F(FolderMove, ChangedFileDuringCopyPutsEverythingBack) {
    // The first copied file's time no longer matches the source once moved aside.
    testing::FailingFileSystem failing(machine.fs());
    auto platform = machine.platform_with(failing);
    // Runs from within the copy, once a.jpg is reported. Only the time changes and the bytes stay
    // the same, so the move must notice the time, and the contents can still be compared
    // afterwards.
    CopyProgress touch = [&](double, std::string_view name) {
        if (name == "a.jpg") machine.set_modified("C:\\Data\\Photos\\a.jpg", 42'000'000'000);
    };
    auto moved = move_folder(platform, kPhotos, "D:", touch);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(), "changed");
    expect_folder_intact(kPhotos);
    EXPECT_FALSE(machine.exists(kTarget));
}

// A link is not followed and not skipped: the whole move fails and names it by its full path. The
// target must be gone afterwards, whatever was copied before.
TEST_F(FolderMove, LinkInsideTheFolderFailsTheCopy) {
    machine.add_dir("D:\\Other");
    machine.add_junction("C:\\Data\\Photos\\trip\\zz-link", "D:\\Other");
    auto moved = move_folder(machine.platform(), kPhotos, "D:", progress);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(),
              "copy_failed:link inside folder is not supported: C:\\Data\\Photos\\trip\\zz-link");
    EXPECT_FALSE(machine.exists(kTarget));
    expect_folder_intact(kPhotos);
}

TEST_F(FolderMove, RestoreRefusesPlantedJunctionsAndRecords) {
    // A junction to an unrelated folder with a matching record must not be "restored":
    // a restore deletes its target.
    machine.add_file("C:\\Program Files\\App\\app.exe", "MZ");
    machine.add_junction("C:\\Data\\Planted", "C:\\Program Files\\App");
    // The record fits the junction exactly, so the refusal can only come from the target, which
    // lies outside the OrvikMigrated folder.
    ASSERT_TRUE(save_migrations(machine.platform(), {{"C:\\Data\\Planted", "C:\\Program Files\\App", 1}}).ok());
    auto restored = restore_folder(machine.platform(), "C:\\Data\\Planted", progress);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().text(), "not_migrated");
    EXPECT_EQ(machine.read("C:\\Program Files\\App\\app.exe"), "MZ");

    // A plain folder, and a junction of ours without a record.
    EXPECT_EQ(restore_folder(machine.platform(), kPhotos, progress).error().text(), "not_migrated");
    // The opposite case: the target is where a move would have put it, but no record exists. A
    // restore needs both.
    machine.add_dir("D:\\OrvikMigrated\\C\\Data\\Other");
    machine.add_junction("C:\\Data\\Other", "D:\\OrvikMigrated\\C\\Data\\Other");
    EXPECT_EQ(restore_folder(machine.platform(), "C:\\Data\\Other", progress).error().text(), "not_migrated");
}

TEST_F(FolderMove, RestoreFailuresKeepTheJunctionAndTheContents) {
    // One move serves all three cases. Each failed restore has to leave the junction, the copy and
    // the record in place, or the next case would have nothing to restore.
    ASSERT_TRUE(move_folder(machine.platform(), kPhotos, "D:", progress).ok());
    struct Case {
        FsOp op;
        std::string expected_prefix;
        std::string path = {};  // fails the calls on this path instead of the first call
    };
    const Case cases[] = {
        {FsOp::CopyFile, "copy_failed:D:\\OrvikMigrated\\C\\Data\\Photos\\a.jpg: "},
        {FsOp::RemoveDirectory, "in_use:"},
        {FsOp::Rename, "in_use", "Photos.orvik-restore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(testing::fs_op_name(c.op)));
        testing::FailingFileSystem failing(machine.fs());
        if (c.path.empty())
            failing.fail_nth(c.op, 1);
        else
            failing.fail_path(c.op, c.path);
        auto platform = machine.platform_with(failing);
        auto restored = restore_folder(platform, kPhotos, progress);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().text().rfind(c.expected_prefix, 0), 0u) << restored.error().text();
        EXPECT_EQ(read_junction(machine.fs(), kPhotos), kTarget);
        expect_folder_intact(kTarget);
        EXPECT_FALSE(machine.exists("C:\\Data\\Photos.orvik-restore"));
        EXPECT_EQ(records().size(), 1u);
    }
}

// A restore brings back only the folder the move made. Where the moved copy, or a folder on
// its way, was replaced since (a junction or link to elsewhere, another folder of the same
// name), it answers "changed" and leaves the junction, the record and every file as they are.
TEST_F(FolderMove, RestoreRefusesAMovedCopyReplacedSinceTheMove) {
    struct Case {
        const char* name;
        std::function<void(testing::TestMachine&)> replace;
    };
    // Each case first renames something to D:\Stash and then puts something else in its place. The
    // last one has the same names and bytes as the original, so comparing contents would not
    // expose it; the identity kept in the record has to.
    const Case cases[] = {
        {"a junction to Documents",
         [](testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename(kTarget, "D:\\Stash", platform::Replace::No).ok());
             m.add_junction(kTarget, "C:\\Users\\me\\Documents");
         }},
        {"a link out of the machine",
         [](testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename(kTarget, "D:\\Stash", platform::Replace::No).ok());
             m.add_symlink(kTarget, m.folder() + "/outside");
         }},
        {"a junction on the way",
         [](testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename("D:\\OrvikMigrated\\C", "D:\\Stash", platform::Replace::No).ok());
             m.add_dir("D:\\Elsewhere\\Data\\Photos");
             m.add_file("D:\\Elsewhere\\Data\\Photos\\a.jpg", "aaaa");
             m.add_junction("D:\\OrvikMigrated\\C", "D:\\Elsewhere");
         }},
        {"another real folder of the same files",
         [](testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename(kTarget, "D:\\Stash", platform::Replace::No).ok());
             m.add_file(std::string(kTarget) + "\\a.jpg", "aaaa");
             m.add_file(std::string(kTarget) + "\\trip\\b.jpg", "bbbbbb");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A machine of its own for each case, since the replacement leaves the other drive
        // changed. Only the progress callback is borrowed from the fixture.
        testing::TestMachine m;
        m.add_file("C:\\Data\\Photos\\a.jpg", "aaaa");
        m.add_file("C:\\Data\\Photos\\trip\\b.jpg", "bbbbbb");
        m.add_file("C:\\Users\\me\\Documents\\letter.txt", "dear");
        // This folder is made with the standard library because the link points to a path of the
        // host, not to one on a simulated drive.
        std::filesystem::create_directories(m.folder() + "/outside");
        std::ofstream(m.folder() + "/outside/mine.txt") << "mine";
        ASSERT_TRUE(move_folder(m.platform(), kPhotos, "D:", progress).ok());
        const auto recorded = load_migrations(m.platform()).records;
        ASSERT_EQ(recorded.size(), 1u);
        // Makes sure the move saved the identity of the folder it made; the case with identical
        // files depends on it.
        EXPECT_TRUE(recorded[0].moved.has_value());
        c.replace(m);
        auto restored = restore_folder(m.platform(), kPhotos, progress);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().text(), "changed");
        EXPECT_EQ(read_junction(m.fs(), kPhotos), kTarget);
        // Whole records are compared, so a refused restore may not even rewrite a field.
        EXPECT_EQ(load_migrations(m.platform()).records, recorded);
        EXPECT_FALSE(m.exists("C:\\Data\\Photos.orvik-restore"));
        EXPECT_EQ(m.read("C:\\Users\\me\\Documents\\letter.txt"), "dear");
        // Checks the far side of the link: clearing the moved copy must not reach through it and
        // delete files elsewhere.
        EXPECT_TRUE(std::filesystem::exists(m.folder() + "/outside/mine.txt"));
        EXPECT_TRUE(m.exists(kTarget));
    }
}

// Records of older versions keep no identity: the moved copy is still restored when it is a
// real folder on a way without links, and refused behind a link.
TEST_F(FolderMove, RecordsWithoutIdentityRestoreOnlyARealFolder) {
    ASSERT_TRUE(move_folder(machine.platform(), kPhotos, "D:", progress).ok());
    // Replaces the saved record with one that has only source, target and time, so the restore has
    // no identity to compare and must judge by the path alone.
    ASSERT_TRUE(machine.fs()
                    .write_file(migrations_path(machine.platform()),
                                R"([{"source": "C:\\Data\\Photos", "target": "D:\\OrvikMigrated\\C\\Data\\Photos", "time": 1}])",
                                platform::Flush::No)
                    .ok());
    ASSERT_TRUE(machine.fs().rename("D:\\OrvikMigrated", "D:\\Stash", platform::Replace::No).ok());
    // The path still leads to the very files that were moved, only through a junction one level
    // up. That alone is enough for "changed", and the record stays for a later try.
    machine.add_junction("D:\\OrvikMigrated", "D:\\Stash");
    EXPECT_EQ(restore_folder(machine.platform(), kPhotos, progress).error().text(), "changed");
    EXPECT_EQ(records().size(), 1u);
    // Takes away only the junction, not the files behind it. The name must be free first, because
    // the rename that follows does not replace anything.
    ASSERT_TRUE(machine.fs().remove_directory("D:\\OrvikMigrated").ok());
    ASSERT_TRUE(machine.fs().rename("D:\\Stash", "D:\\OrvikMigrated", platform::Replace::No).ok());
    auto restored = restore_folder(machine.platform(), kPhotos, progress);
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    expect_folder_intact(kPhotos);
    EXPECT_FALSE(read_junction(machine.fs(), kPhotos));
    EXPECT_TRUE(records().empty());
}

// The copy is checked again after it was copied back: a swap during the copy is caught too.
TEST_F(FolderMove, AMovedCopySwappedDuringTheRestoreIsPutBack) {
    ASSERT_TRUE(move_folder(machine.platform(), kPhotos, "D:", progress).ok());
    bool swapped = false;
    // Swaps at the first progress report, when the copying is already under way and a check made
    // only at the start would be over. The flag is set before the rename, so later reports do
    // nothing.
    CopyProgress swap = [&](double, std::string_view) {
        if (swapped) return;
        swapped = true;
        ASSERT_TRUE(machine.fs().rename(kTarget, "D:\\Stash", platform::Replace::No).ok());
        machine.add_junction(kTarget, "D:\\Stash");
    };
    auto restored = restore_folder(machine.platform(), kPhotos, swap);
    // Without a progress report there would be no swap, and the rest of the test would prove
    // nothing.
    ASSERT_TRUE(swapped);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().text(), "changed");
    EXPECT_EQ(read_junction(machine.fs(), kPhotos), kTarget);
    EXPECT_FALSE(machine.exists("C:\\Data\\Photos.orvik-restore"));
    EXPECT_EQ(records().size(), 1u);
    // The real files now lie under D:\Stash, behind the new junction, and must have survived the
    // abandoned restore.
    expect_folder_intact("D:\\Stash");
}

TEST_F(FolderMove, DamagedRecordsAreKeptAsideNotOverwritten) {
    const std::string path = migrations_path(machine.platform());
    // Broken JSON stands for records that cannot be read. Treating it as an empty list would let
    // the next save wipe out what it still holds.
    ASSERT_TRUE(machine.fs().write_file(path, "[{\"source\": oops", platform::Flush::No).ok());
    auto moved = move_folder(machine.platform(), kPhotos, "D:", progress);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text().rfind("records_damaged:" + path + ".damaged-", 0), 0u) << moved.error().text();
    expect_folder_intact(kPhotos);
    EXPECT_FALSE(machine.exists(path));
    // "records_damaged:" is 16 characters long, so the rest of the error is the path of the file
    // set aside, which must hold the old bytes unchanged.
    EXPECT_EQ(machine.read(moved.error().text().substr(16)), "[{\"source\": oops");
    EXPECT_TRUE(move_folder(machine.platform(), kPhotos, "D:", progress).ok());  // a retry works
}

TEST(MigrationCandidates, ListsKnownAppAndRecordedFolders) {
    testing::TestMachine machine;
    bridge::Pools pools;
    machine.add_file("C:\\Users\\me\\Documents\\d.txt", "doc");
    // The sizes lie around the limit of 300 passed below: 300 is listed, 299 is not. Temp stays
    // out despite its 900 bytes. Sparse files give the size without writing the data.
    machine.add_sparse_file("C:\\Users\\me\\AppData\\Local\\Big\\blob", 300);
    machine.add_sparse_file("C:\\Users\\me\\AppData\\Roaming\\Equal\\blob", 300);
    machine.add_sparse_file("C:\\Users\\me\\AppData\\Local\\Small\\blob", 299);
    machine.add_sparse_file("C:\\Users\\me\\AppData\\Local\\Temp\\blob", 900);
    machine.add_sparse_file("C:\\Users\\me\\AppData\\Local\\Microsoft Edge\\blob", 400);
    machine.add_sparse_file("C:\\Users\\me\\.gradle\\blob", 500);
    machine.set_known_folder(platform::KnownFolder::Music, "E:\\Music");  // redirected elsewhere

    auto rows = list_mig_candidates(machine.platform(), pools, 300);
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    const std::string local = "app::C:\\Users\\me\\AppData\\Local\\";
    // Known folders come first and in a fixed order, with Music left out because it was redirected
    // to another drive. Application folders follow by falling size: 500, 400, then the two of 300,
    // Local before Roaming.
    EXPECT_EQ(ids, (std::vector<std::string>{"known::desktop", "known::documents", "known::downloads",
                                              "known::pictures", "known::videos",
                                              "app::C:\\Users\\me\\.gradle", local + "Microsoft Edge",
                                              local + "Big", "app::C:\\Users\\me\\AppData\\Roaming\\Equal"}));
    // Three bytes are far below the limit, which shows that known folders are listed whatever
    // their size.
    EXPECT_EQ(rows[1].size, 3u);
    EXPECT_EQ(serialize_candidate(rows[1]).dump(),
              "{\"id\":\"known::documents\",\"kind\":\"known\",\"name\":\"documents\",\"path\":"
              "\"C:\\\\Users\\\\me\\\\Documents\",\"size\":3,\"migrated\":false,\"target\":null,\"blocked\":null}");

    // A moved application folder turns into a recorded custom row.
    ASSERT_TRUE(move_folder(machine.platform(), "C:\\Users\\me\\AppData\\Local\\Small", "D:", {}).ok());
    // At 299 bytes the folder was too small for the first list. Its record now brings it in, last
    // in the list, and its size is still that of the moved files.
    rows = list_mig_candidates(machine.platform(), pools, 300);
    ASSERT_EQ(rows.back().id, "custom::C:\\Users\\me\\AppData\\Local\\Small");
    EXPECT_TRUE(rows.back().migrated);
    EXPECT_EQ(rows.back().size, 299u);
}

// A row says why it cannot move, with the code the move itself would answer, so the page can
// offer Move only where it can succeed.
TEST(MigrationCandidates, RowsCarryTheReasonAMoveWouldBeRefused) {
    testing::TestMachine machine;
    bridge::Pools pools;
    // Puts the running program inside Downloads, which is what blocks that folder; Documents
    // beside it stays free to move.
    machine.set_config("exe_path", "C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    machine.add_file("C:\\Users\\me\\Downloads\\orvik-cleaner.exe", "exe");
    machine.add_file("C:\\Users\\me\\Documents\\d.txt", "doc");
    machine.add_file("C:\\Users\\me\\OneDrive\\Docs\\x.txt", "x");
    machine.set_env("OneDrive", "C:\\Users\\me\\OneDrive");
    std::map<std::string, std::optional<std::string>> blocked;
    for (const auto& row : list_mig_candidates(machine.platform(), pools, 300)) blocked[row.id] = row.blocked;
    EXPECT_EQ(blocked["known::downloads"], "program_folder");
    EXPECT_EQ(blocked["known::documents"], std::nullopt);
    struct Case {
        const char* path;
        std::optional<std::string> blocked;
    };
    // The ".." case shows that the path is resolved before it is judged: Downloads\.. is
    // C:\Users\me, so the answer is "protected" and not "program_folder".
    const Case cases[] = {
        {"C:\\Users\\me\\Downloads", "program_folder"},
        {"C:\\Users\\me\\Downloads\\..", "protected"},
        {"C:\\Windows", "protected"},
        {"C:\\Users\\me\\OneDrive\\Docs", "cloud"},
        {"C:\\Users\\me\\Documents", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(custom_candidate(machine.platform(), c.path).blocked, c.blocked);
        // A row without a reason is not tried, so Documents stays where it is.
        if (!c.blocked) continue;
        auto moved = move_folder(machine.platform(), c.path, "D:", {});
        // A move that succeeds gives the empty string here, which matches none of the codes, so it
        // fails the check instead of asking a success for its error.
        EXPECT_EQ(moved.ok() ? "" : moved.error().text(), *c.blocked);
    }
}

// The program's data folder is refused with its own reason: running the program from another
// folder would not free it.
TEST(MigrationCandidates, TheDataFolderHasItsOwnReason) {
    testing::TestMachine machine;
    // Without APPDATA the program's data folder comes from TEMP, which the next line points at
    // D:\Scratch.
    machine.unset_env("APPDATA");
    machine.set_env("TEMP", "D:\\Scratch");
    machine.add_file("D:\\Scratch\\note.txt", "n");
    EXPECT_EQ(custom_candidate(machine.platform(), "D:\\Scratch").blocked, "data_folder");
    // The folder lies on D:, so the move has to aim at C: to be a move between two drives.
    auto moved = move_folder(machine.platform(), "D:\\Scratch", "C:", {});
    EXPECT_EQ(moved.ok() ? "" : moved.error().text(), "data_folder");
}

TEST(MigrationCandidates, CustomRowTakesThePathAsGiven) {
    testing::TestMachine machine;
    // A drive root has no last part to use as a name, so the whole path is shown.
    EXPECT_EQ(custom_candidate(machine.platform(), "D:\\").name, "D:\\");
    auto row = custom_candidate(machine.platform(), "C:\\Nowhere\\Sub\\");
    // The id keeps the path exactly as typed, with its trailing backslash, while the name drops
    // it. The folder does not exist, which gives a size of 0 and not an error.
    EXPECT_EQ(row.id, "custom::C:\\Nowhere\\Sub\\");
    EXPECT_EQ(row.name, "Sub");
    EXPECT_EQ(row.size, 0u);
    EXPECT_FALSE(row.migrated);
}

}  // namespace
}  // namespace orvik::mig
