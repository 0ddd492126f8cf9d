// dup_delete removes only the very files the scan saw: a look-alike (same name, size and time)
// reached after the scan, through a folder that became a junction or in the file's own place,
// is left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include "duplicates/deletion.h"
#include "duplicates/scan.h"
#include "pools.h"
#include "support/test_machine.h"
#include "util/winpath.h"

namespace orvik::dup {
namespace {

constexpr int64_t kModified = 1'650'000'000'000'000'000;
constexpr const char* kBytes = "the same picture";
using Paths = std::vector<std::string>;

TEST(DupDeleteIdentity, OnlyTheScannedFileGoes) {
    struct Row {
        const char* name;
        std::function<void(orvik::testing::TestMachine&)> change;
        bool deleted;
    };
    const Row rows[] = {
        {"unchanged", [](orvik::testing::TestMachine&) {}, true},
        {"its folder replaced by a junction to a look-alike on another drive",
         [](orvik::testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename("C:\\Scan\\Sub", "C:\\Scan\\Sub.old", platform::Replace::No).ok());
             m.add_file("D:\\Other\\a.jpg", kBytes, {.modified_ns = kModified});
             m.add_junction("C:\\Scan\\Sub", "D:\\Other");
         },
         false},
        {"its folder replaced by a junction to the same folder",
         [](orvik::testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename("C:\\Scan\\Sub", "C:\\Scan\\Sub.old", platform::Replace::No).ok());
             m.add_junction("C:\\Scan\\Sub", "C:\\Scan\\Sub.old");
         },
         false},
        {"another file of the same name, size and time in its place",
         [](orvik::testing::TestMachine& m) {
             ASSERT_TRUE(m.fs().rename("C:\\Scan\\Sub\\a.jpg", "C:\\Scan\\a.jpg.old", platform::Replace::No).ok());
             m.add_file("C:\\Scan\\Sub\\a.jpg", kBytes, {.modified_ns = kModified});
         },
         false},
    };
    for (const auto& row : rows) {
        for (bool permanent : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (permanent ? ", permanently" : ", to the bin"));
            orvik::testing::TestMachine m;
            m.add_file("C:\\Scan\\Sub\\a.jpg", kBytes, {.modified_ns = kModified});
            m.add_file("C:\\Scan\\b.jpg", kBytes, {.modified_ns = kModified});
            orvik::testing::RecordingHost host;
            app::AppState state;
            ScanContext context{m.fs(), m.platform().env, m.platform().clock, host, testing::shared_pools(), state};
            auto groups = run_dup_scan(context, DupOptions{{"C:\\Scan"}, 0, {}, false});
            ASSERT_EQ(groups.size(), 1u);
            ASSERT_EQ(groups[0].files.size(), 2u);

            row.change(m);
            auto report = delete_duplicates(m.fs(), m.platform().shell, state, {"C:\\Scan\\Sub\\a.jpg"}, permanent);
            EXPECT_EQ(report.deleted, row.deleted ? 1u : 0u);
            EXPECT_EQ(report.failed, row.deleted ? Paths{} : Paths{"C:\\Scan\\Sub\\a.jpg"});
            if (!row.deleted) {
                EXPECT_EQ(m.read("C:\\Scan\\Sub\\a.jpg"), kBytes);
            }
            EXPECT_EQ(m.read("C:\\Scan\\b.jpg"), kBytes);
        }
    }
}

// A read-only copy goes as it is, wherever the confirmation said it would go; another hard link
// of the file keeps the attribute, which belongs to the file and not to a name.
TEST(DupDeleteIdentity, ReadOnlyCopiesGoAsTheyAre) {
    struct Row {
        const char* name;
        const char* copy;
        bool permanent;
        bool hard_link;  // another name of the copy, outside the scan
        uint64_t recycled;
    };
    const Row rows[] = {
        {"on a USB drive without a bin", "E:\\Copies\\Report.docx", false, false, 0},
        {"to the bin", "C:\\Copies\\Report.docx", false, false, 1},
        {"on a drive without a bin, with another hard link", "F:\\Copies\\Report.docx", false, true, 0},
        {"permanently, with another hard link", "C:\\Copies\\Report.docx", true, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        orvik::testing::TestMachine m;
        m.add_drive("E:", "USB DRIVE", true, false);
        m.add_drive("F:", "Backup", false, false);
        m.add_file("C:\\Docs\\Report 2024.docx", kBytes, {.modified_ns = kModified});
        m.add_file(row.copy, kBytes, {.modified_ns = kModified + 1'000'000'000, .attributes = platform::attr::kReadOnly});
        const std::string other = std::string(row.copy).substr(0, 2) + "\\Kept\\Report.docx";
        if (row.hard_link) {
            m.add_dir(winpath::parent(other));
            ASSERT_EQ(::link(m.host_path(row.copy).c_str(), m.host_path(other).c_str()), 0);
        }
        orvik::testing::RecordingHost host;
        app::AppState state;
        ScanContext context{m.fs(), m.platform().env, m.platform().clock, host, testing::shared_pools(), state};
        ASSERT_EQ(run_dup_scan(context, DupOptions{{"C:\\Docs", winpath::parent(row.copy)}, 0, {}, false}).size(), 1u);

        auto report = delete_duplicates(m.fs(), m.platform().shell, state, {row.copy}, row.permanent);
        EXPECT_EQ(report.deleted, 1u);
        EXPECT_EQ(report.denied, 0u);
        EXPECT_EQ(report.recycled, row.recycled);
        EXPECT_FALSE(m.exists(row.copy));
        EXPECT_EQ(m.read("C:\\Docs\\Report 2024.docx"), kBytes);
        if (row.hard_link) {
            auto kept = m.fs().stat(other);
            ASSERT_TRUE(kept.ok());
            EXPECT_NE(kept->attributes & platform::attr::kReadOnly, 0u);
            EXPECT_EQ(m.read(other), kBytes);
        }
    }
}

TEST(DupDeleteIdentity, TheScanRootOfAFile) {
    const std::vector<std::string> roots{"C:\\A\\B", "C:\\A", "C:\\F.txt", "C:\\"};
    EXPECT_EQ(scan_root_of(roots, "C:\\A\\B\\x"), "C:\\A\\B");
    EXPECT_EQ(scan_root_of(roots, "C:\\A\\Bx\\y"), "C:\\A");
    EXPECT_EQ(scan_root_of(roots, "C:\\F.txt"), "");
    EXPECT_EQ(scan_root_of(roots, "C:\\z"), "C:\\");
    EXPECT_EQ(scan_root_of({"C:\\A"}, "D:\\A\\x"), "");
}

}  // namespace
}  // namespace orvik::dup
