#include "duplicates/deletion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "duplicates/passes.h"
#include "memory_fs.h"

namespace orvik::dup {
namespace {

using testing::FakeShell;
using testing::MemoryFs;

constexpr int64_t kTime = 1'650'000'000'000;
using Paths = std::vector<std::string>;

class DupDeleteTest : public ::testing::Test {
protected:
    // One group of `size`-byte copies, as the last scan stored it.
    void scanned(const Paths& paths, const std::string& content = "copy!") {
        ScannedGroup group{content.size(), {}};
        for (const auto& path : paths) {
            if (!fs.has(path)) fs.add_file(path, content, kTime);
            group.files.emplace_back(path, kTime, file_identity(fs, path));
        }
        state.dup_groups.value.push_back(std::move(group));
    }
    DeleteReport remove(const Paths& paths, bool permanent = false) {
        return delete_duplicates(fs, shell, state, paths, permanent);
    }
    Paths snapshot_paths() {
        Paths out;
        for (const auto& group : state.dup_groups.value)
            for (const auto& file : group.files) out.push_back(file.path);
        return out;
    }

    MemoryFs fs;
    FakeShell shell{fs};
    app::AppState state;
};

TEST_F(DupDeleteTest, AllCopiesRequestedKeepsTheLast) {
    scanned({"C:\\a", "C:\\b", "C:\\c"});
    auto report = remove({"C:\\a", "C:\\b", "C:\\c"});
    EXPECT_EQ(report.deleted, 2u);
    EXPECT_EQ(report.recycled, 2u);
    EXPECT_EQ(report.recycled_bytes, 10u);
    EXPECT_EQ(report.freed, 0u);  // the Recycle Bin still holds them
    EXPECT_EQ(report.failed, Paths{"C:\\c"});
    EXPECT_EQ(shell.recycled, (Paths{"C:\\a", "C:\\b"}));
    EXPECT_TRUE(fs.has("C:\\c"));
    EXPECT_EQ(snapshot_paths(), Paths{"C:\\c"});
    EXPECT_EQ(report.last_copy, 1u);
    EXPECT_EQ(to_json(report).dump(), R"({"deleted":2,"recycled":2,"recycledBytes":10,"freed":0,"failed":["C:\\c"],)"
                                       R"("changed":[],"failedWhy":{"changed":0,"inUse":0,"denied":0,"lastCopy":1,"failed":0}})");
}

TEST_F(DupDeleteTest, AnUnchangedCopyOutsideTheRequestLetsAllGo) {
    scanned({"C:\\a", "C:\\b", "C:\\c"});
    auto report = remove({"C:\\b", "C:\\c"});
    EXPECT_EQ(report.deleted, 2u);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(fs.has("C:\\a"));
}

// Each row: how the files stand when the request comes, what is asked, what must fail.
TEST_F(DupDeleteTest, RefusalTable) {
    struct Row {
        const char* name;
        std::function<void(MemoryFs&)> change;
        Paths request;
        Paths failed;
        Paths still_there;
        Paths changed;  // of `failed`, those no longer the file the scan saw
    };
    const Row rows[] = {
        {"changed size", [](MemoryFs& fs) { fs.inode("C:\\b").content = "grown!"; }, {"C:\\b"}, {"C:\\b"}, {"C:\\b"},
         {"C:\\b"}},
        {"changed time", [](MemoryFs& fs) { fs.inode("C:\\b").modified_ns += 1'000'000; }, {"C:\\b"}, {"C:\\b"},
         {"C:\\b"}, {"C:\\b"}},
        {"not in the snapshot", [](MemoryFs& fs) { fs.add_file("C:\\z", "copy!", kTime); }, {"C:\\z"}, {"C:\\z"},
         {"C:\\z"}, {"C:\\z"}},
        {"repeated, also in another case", [](MemoryFs&) {}, {"C:\\b", "C:\\b", "c:\\B"}, {"C:\\b", "c:\\B"}, {}, {}},
        {"the other copy changed: the last intact one stays",
         [](MemoryFs& fs) { fs.inode("C:\\a").modified_ns += 1'000'000; }, {"C:\\b"}, {"C:\\b"}, {"C:\\b"}, {}},
        {"a folder in place of the file", [](MemoryFs& fs) { fs.replace_with_dir("C:\\b"); }, {"C:\\b"}, {"C:\\b"},
         {"C:\\b"}, {"C:\\b"}},
        {"a link in place of the file",
         [](MemoryFs& fs) {
             ASSERT_TRUE(fs.remove_file("C:\\b").ok());
             fs.add_link("C:\\b", "C:\\a", platform::FileKind::Symlink);
         },
         {"C:\\b"}, {"C:\\b"}, {"C:\\b", "C:\\a"}, {"C:\\b"}},
        {"vanished", [](MemoryFs& fs) { ASSERT_TRUE(fs.remove_file("C:\\b").ok()); }, {"C:\\b"}, {"C:\\b"}, {},
         {"C:\\b"}},
        {"forward slashes are another path", [](MemoryFs&) {}, {"C:/b"}, {"C:/b"}, {"C:\\b"}, {"C:/b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs.clear();
        state.dup_groups.value.clear();
        shell.recycled.clear();
        scanned({"C:\\a", "C:\\b"});
        row.change(fs);
        auto report = remove(row.request);
        EXPECT_EQ(report.failed, row.failed);
        EXPECT_EQ(report.changed, row.changed);
        EXPECT_EQ(report.deleted + report.failed.size(), row.request.size());
        // A changed copy leaves the snapshot: it no longer belongs to its group.
        for (const auto& path : row.changed) {
            Paths left = snapshot_paths();
            EXPECT_EQ(std::find(left.begin(), left.end(), path), left.end()) << path;
        }
        for (const auto& path : row.still_there) EXPECT_TRUE(fs.has(path)) << path;
        if (row.failed.size() == row.request.size()) {
            EXPECT_TRUE(shell.recycled.empty());
        }
    }
}

TEST_F(DupDeleteTest, CaseOfTheRequestDoesNotMatter) {
    scanned({"C:\\Photos\\A.jpg", "C:\\Photos\\B.jpg"});
    auto report = remove({"c:\\photos\\a.JPG"});
    EXPECT_EQ(report.deleted, 1u);
    // The file removed is the one the snapshot holds and that was checked.
    EXPECT_EQ(shell.recycled, Paths{"C:\\Photos\\A.jpg"});
}

TEST_F(DupDeleteTest, DeletionFailuresComeBeforeRefusals) {
    scanned({"C:\\a", "C:\\b", "C:\\keep"});
    scanned({"C:\\x", "C:\\y"}, "other content");
    shell.refuse = {"c:\\b"};
    auto report = remove({"C:\\nope", "C:\\b", "C:\\a", "C:\\x", "C:\\y"});
    EXPECT_EQ(report.failed, (Paths{"C:\\b", "C:\\nope", "C:\\y"}));
    EXPECT_EQ(report.changed, Paths{"C:\\nope"});  // not a file the scan listed
    EXPECT_EQ(report.last_copy, 1u);
    EXPECT_EQ(report.denied, 1u);
    EXPECT_EQ(report.deleted, 2u);
    EXPECT_EQ(report.recycled_bytes, 5u + 13u);
    // A failed Recycle Bin move is never followed by a permanent delete.
    EXPECT_TRUE(fs.has("C:\\b"));
    EXPECT_EQ(snapshot_paths(), (Paths{"C:\\b", "C:\\keep", "C:\\y"}));

    auto again = remove({"C:\\a", "C:\\x"});
    EXPECT_EQ(again.deleted, 0u);
    EXPECT_EQ(again.recycled_bytes + again.freed, 0u);
    EXPECT_EQ(again.failed, (Paths{"C:\\a", "C:\\x"}));
}

TEST_F(DupDeleteTest, EmptyRequestAndNoScan) {
    EXPECT_EQ(to_json(remove({})).dump(), R"({"deleted":0,"recycled":0,"recycledBytes":0,"freed":0,"failed":[],)"
                                          R"("changed":[],"failedWhy":{"changed":0,"inUse":0,"denied":0,"lastCopy":0,"failed":0}})");
    EXPECT_EQ(remove({"C:\\a"}).failed, Paths{"C:\\a"});
}

// What went to a bin and what was deleted for good are told apart: only the latter frees space.
TEST_F(DupDeleteTest, TheReportSplitsTheBinFromWhatIsGoneForGood) {
    struct Case {
        const char* name;
        bool permanent;
        uint64_t recycled, recycled_bytes, freed;
    };
    const Case cases[] = {
        {"to the bin where the drive has one", false, 1, 5, 3},
        {"permanently", true, 0, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.dup_groups.value.clear();
        scanned({"C:\\a", "C:\\keep"}, "five!");
        scanned({"E:\\b", "E:\\keep"}, "thr");  // E: keeps no Recycle Bin
        auto report = remove({"C:\\a", "E:\\b"}, c.permanent);
        EXPECT_EQ(report.deleted, 2u);
        EXPECT_EQ(report.recycled, c.recycled);
        EXPECT_EQ(report.recycled_bytes, c.recycled_bytes);
        EXPECT_EQ(report.freed, c.freed);
        fs.add_file("C:\\a", "five!", kTime);
        fs.add_file("E:\\b", "thr", kTime);
    }
}

TEST_F(DupDeleteTest, PermanentDeletionRemovesReadOnlyCopies) {
    scanned({"C:\\a", "C:\\b"});
    fs.inode("C:\\a").attributes |= platform::attr::kReadOnly;
    auto report = remove({"C:\\a"}, true);
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_FALSE(fs.has("C:\\a"));
    EXPECT_TRUE(shell.recycled.empty());
}

TEST_F(DupDeleteTest, RefusedPermanentDeletionIsReported) {
    scanned({"C:\\a", "C:\\b"});
    fs.deny_remove = {"c:\\a"};
    auto report = remove({"C:\\a"}, true);
    EXPECT_EQ(report.failed, Paths{"C:\\a"});
    EXPECT_EQ(snapshot_paths(), (Paths{"C:\\a", "C:\\b"}));
}

// One copy of every content stays, counted by file, not by path.
TEST_F(DupDeleteTest, TwoPathsOfOneFileAreOneCopy) {
    fs.add_dir("C:\\Photos");
    fs.add_file("C:\\Photos\\a.jpg", "pixels", kTime);
    fs.add_link("C:\\Short", "C:\\Photos", platform::FileKind::Junction);
    // A junction spelling of the same file (its identity unread during the scan).
    scanned({"C:\\Photos\\a.jpg", "C:\\Short\\a.jpg"}, "pixels");
    auto report = remove({"C:\\Short\\a.jpg"});
    EXPECT_EQ(report.failed, Paths{"C:\\Short\\a.jpg"});
    EXPECT_TRUE(fs.has("C:\\Photos\\a.jpg"));
    EXPECT_TRUE(shell.recycled.empty());
}

TEST_F(DupDeleteTest, HardLinksAreOneCopy) {
    fs.add_file("C:\\a", "copy!", kTime);
    fs.add_hard_link("C:\\b", "C:\\a");
    fs.add_file("C:\\c", "copy!", kTime);
    scanned({"C:\\a", "C:\\b", "C:\\c"});
    // a and b are one file: with c requested too, only that file's paths may go while c stays,
    // or c may go while the file stays, never all three.
    auto report = remove({"C:\\b", "C:\\c"});
    EXPECT_TRUE(fs.has("C:\\a"));
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_EQ(report.failed, Paths{"C:\\c"});

    // With the unrequested path the same file as the requested one, that file is withheld.
    fs.clear();
    state.dup_groups.value.clear();
    fs.add_file("C:\\a", "copy!", kTime);
    fs.add_hard_link("C:\\b", "C:\\a");
    scanned({"C:\\a", "C:\\b"});
    report = remove({"C:\\b"});
    EXPECT_EQ(report.failed, Paths{"C:\\b"});
}

TEST_F(DupDeleteTest, AnUnreadableIdentityIsNeitherRemovedNorTrustedToStay) {
    scanned({"C:\\a", "C:\\b", "C:\\c"});
    fs.unknown_identity = {"c:\\a", "c:\\b"};
    // a could be c under another name: it does not count as the copy that stays, so c is withheld.
    auto report = remove({"C:\\b", "C:\\c"});
    EXPECT_EQ(report.deleted, 0u);
    EXPECT_EQ(report.failed, (Paths{"C:\\b", "C:\\c"}));
    EXPECT_TRUE(fs.has("C:\\a") && fs.has("C:\\b") && fs.has("C:\\c"));
}

TEST(DupNoRecycle, PathsOffFixedDrives) {
    MemoryFs fs;
    FakeShell shell(fs);
    shell.fixed = {"C:\\", "c:\\"};
    Paths paths{"C:\\x", "E:\\usb\\y", "\\\\?\\C:\\x", "\\\\?\\C:", "\\\\srv\\share\\z", "relative\\p", "", "\\\\.\\C:\\x",
                "\\rooted", "\\\\?\\UNC\\srv\\s\\f", "c:relative", "\\\\?\\C:x"};
    EXPECT_EQ(paths_without_recycle_bin(shell, paths),
              (Paths{"E:\\usb\\y", "\\\\srv\\share\\z", "relative\\p", "", "\\\\.\\C:\\x", "\\rooted",
                     "\\\\?\\UNC\\srv\\s\\f", "\\\\?\\C:x"}));
    EXPECT_TRUE(paths_without_recycle_bin(shell, {}).empty());
}

}  // namespace
}  // namespace orvik::dup
