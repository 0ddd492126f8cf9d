#include <gtest/gtest.h>

#include "cleaner/reg_backup.h"
#include "memory_machine.h"

namespace orvik::cleaner {
namespace {

constexpr const char* kBackup = "C:\\Data\\backup";

struct BackupFixture : ::testing::Test {
    testing::cleaner_fakes::MemoryMachine machine;
    ExportedKeys run(const std::vector<BackupKey>& keys) {
        return backup_registry_keys(machine.platform, kBackup, keys, reg_tool_exporter(machine.runner));
    }
    std::string run_folder() {
        return std::string(kBackup) + "\\" +
               backup_folder_name(machine.clock.unix_ms(), machine.clock.local_offset_minutes());
    }
};

TEST(BackupFolderName, IsLocalTimeWithMilliseconds) {
    // 2026-12-16 23:58:07.042 UTC, shown one hour ahead.
    int64_t ms = 1797465487042;
    EXPECT_EQ(backup_folder_name(ms, 0), "20261216-235807-042");
    EXPECT_EQ(backup_folder_name(ms, 60), "20261217-005807-042");
    EXPECT_EQ(backup_folder_name(0, 0), "19700101-000000-000");
}

TEST_F(BackupFixture, NoEntriesCreatesNothing) {
    auto exported = run({});
    EXPECT_EQ(exported.size(), 0u);
    EXPECT_FALSE(machine.fs.has(kBackup));
    EXPECT_TRUE(machine.runner.calls.empty());
}

TEST_F(BackupFixture, OneExportPerKeyAndViewNamedByFirstPosition) {
    auto exported = run({{"HKCU\\Software\\X", 0},
                         {"hkcu\\software\\x", 0},
                         {"HKLM\\Software\\Y", 1},
                         {"HKLM\\Software\\Y", 0}});
    std::string folder = run_folder();
    ASSERT_EQ(machine.runner.calls.size(), 3u);
    EXPECT_EQ(machine.runner.calls[0],
              (std::vector<std::string>{"reg", "export", "HKCU\\Software\\X", folder + "\\0.reg", "/y", "/reg:64"}));
    EXPECT_EQ(machine.runner.calls[1],
              (std::vector<std::string>{"reg", "export", "HKLM\\Software\\Y", folder + "\\2.reg", "/y", "/reg:32"}));
    EXPECT_EQ(machine.runner.calls[2],
              (std::vector<std::string>{"reg", "export", "HKLM\\Software\\Y", folder + "\\3.reg", "/y", "/reg:64"}));
    EXPECT_TRUE(machine.fs.has(folder + "\\0.reg"));
    EXPECT_FALSE(machine.fs.has(folder + "\\1.reg"));
    EXPECT_TRUE(exported.contains("HKCU\\SOFTWARE\\X", 0));
    EXPECT_FALSE(exported.contains("HKCU\\Software\\X", 1));
    EXPECT_TRUE(exported.contains("HKLM\\Software\\Y", 0));
    EXPECT_TRUE(exported.contains("HKLM\\Software\\Y", 1));
}

TEST_F(BackupFixture, AFailedExportLeavesThatKeyAndViewOut) {
    machine.runner.failing_exports.insert("HKLM\\Software\\Y /reg:64");
    auto exported = run({{"HKLM\\Software\\Y", 1}, {"HKLM\\Software\\Y", 0}});
    EXPECT_TRUE(exported.contains("HKLM\\Software\\Y", 1));
    EXPECT_FALSE(exported.contains("HKLM\\Software\\Y", 0));
}

TEST_F(BackupFixture, AnUncreatableFolderSavesNothing) {
    machine.fs.fail_create_directory = true;
    auto exported = run({{"HKCU\\Software\\X", 0}});
    EXPECT_EQ(exported.size(), 0u);
}

TEST_F(BackupFixture, RotationKeepsThirtyFoldersCountingTheNewOne) {
    struct Row {
        int existing;
        int expected_removed;
    };
    for (Row row : {Row{34, 5}, Row{29, 0}, Row{30, 1}}) {
        SCOPED_TRACE(row.existing);
        testing::cleaner_fakes::MemoryMachine fresh;
        for (int i = 0; i < row.existing; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "20200101-000000-%03d", i);
            fresh.fs.add_file(std::string(kBackup) + "\\" + name + "\\0.reg", 10);
        }
        fresh.fs.add_file(std::string(kBackup) + "\\notes.txt", 1);      // a file: ignored
        fresh.fs.add_folder("C:\\Elsewhere\\keep");
        fresh.fs.add_link(std::string(kBackup) + "\\00000000-link", "C:\\Elsewhere");  // a junction: ignored
        backup_registry_keys(fresh.platform, kBackup, {{"HKCU\\Software\\X", 0}}, reg_tool_exporter(fresh.runner));
        for (int i = 0; i < row.existing; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "20200101-000000-%03d", i);
            EXPECT_EQ(fresh.fs.has(std::string(kBackup) + "\\" + name), i >= row.expected_removed) << name;
        }
        EXPECT_TRUE(fresh.fs.has(std::string(kBackup) + "\\notes.txt"));
        EXPECT_TRUE(fresh.fs.has("C:\\Elsewhere\\keep"));
        EXPECT_TRUE(fresh.fs.has(std::string(kBackup) + "\\00000000-link"));
    }
}

}  // namespace
}  // namespace orvik::cleaner
