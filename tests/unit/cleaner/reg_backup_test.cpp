#include <gtest/gtest.h>

#include "cleaner/reg_backup.h"
#include "memory_machine.h"
#include "platform/reg_file.h"
#include "unit/app_support/memory_platform.h"
#include "util/text.h"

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

TEST(RegistryExporter, WritesWhatItCanAndNamesWhatItLeftOut) {
    // The seam's registry may hold names a .reg file cannot (Windows allows a line feed in a
    // value name): the backup keeps everything else and says what it left out, and does not
    // count the key as saved, so the clean leaves it in place.
    testing::MemoryPlatform m;
    const std::string key = "SOFTWARE\\Vendor";
    m.registry.set(key, platform::RegValue::string("Good", "kept"));
    m.registry.set(key, platform::RegValue::string("Evil\nName", "x"));
    m.registry.set(key, platform::RegValue::dword_value("Count", 3));
    auto exporter = registry_exporter(m.platform);
    EXPECT_FALSE(exporter("HKLM\\SOFTWARE\\Vendor", 0, "C:\\b.reg"));
    auto bytes = m.fs.read_file("C:\\b.reg");
    ASSERT_TRUE(bytes.ok());
    auto blocks = platform::regfile::parse(*bytes);
    ASSERT_TRUE(blocks.ok()) << blocks.error().text();
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ((*blocks)[0].key, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor");
    ASSERT_EQ((*blocks)[0].values.size(), 2u);
    for (const auto& value : (*blocks)[0].values) {
        if (value.name == "Good") {
            EXPECT_EQ(value.text(), "kept");
        } else {
            EXPECT_EQ(value.name, "Count");
            EXPECT_EQ(*value.dword(), 3u);
        }
    }
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes->size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                              (static_cast<unsigned char>((*bytes)[i + 1]) << 8)));
    EXPECT_NE(text::utf8_from_utf16(units).find(
                  "; Left out, a name this file cannot hold: \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Vendor\" \"Evil\\nName\"\r\n"),
              std::string::npos);
    EXPECT_FALSE(exporter("HKLM\\SOFTWARE\\Missing", 0, "C:\\c.reg"));
    EXPECT_FALSE(exporter("HKXX\\SOFTWARE\\Vendor", 0, "C:\\c.reg"));
}

}  // namespace
}  // namespace orvik::cleaner
