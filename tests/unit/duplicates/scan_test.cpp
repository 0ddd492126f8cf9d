/*
 * Drives the duplicate scan from its roots to its groups, mostly over an in-memory file system,
 * and checks the paths, their order and the progress events. The plain fixture calls
 * find_duplicates and records events itself. The task fixture builds on it and calls run_dup_scan,
 * whose results also land in shared application state and whose events go to a recording host.
 * Groups come back ordered, so the expected lists depend on file times, sizes and the order in
 * which files were added. The reply writer, the name splitting and the time rounding are tested
 * directly, without a scan.
 */
#include "duplicates/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "memory_fs.h"
#include "pools.h"
#include "support/fakes.h"
#include "support/test_machine.h"
#include "util/text.h"

namespace orvik::dup {
namespace {

using testing::FakeEnv;
using testing::MemoryFs;
using testing::shared_pools;

// One progress call as it arrived. The phase is an owned string because the callback gets only a
// string_view, which need not outlive the call.
struct Recorded {
    std::string phase;
    double percent;
    uint64_t files;
};

// The test framework builds a new fixture for each test, so files and events never leak between
// tests. Within one test they do persist: a second scan sees the same files and adds to the same
// events.
class DupScanTest : public ::testing::Test {
protected:
    // Runs one scan with the fixture's files, environment and cancel test. Events are appended and
    // not cleared first, so a test that scans twice and counts events must clear them in between.
    std::vector<DupGroup> scan(DupOptions options) {
        ScanServices services{fs, env, shared_pools(), [this] { return cancel_now(); },
                              [this](std::string_view phase, double percent, uint64_t files) {
                                  // The pools may call back from several threads, and push_back on
                                  // a shared vector needs them to take turns.
                                  std::lock_guard<std::mutex> guard(lock);
                                  events.push_back({std::string(phase), percent, files});
                              }};
        return find_duplicates(options, services);
    }
    // Options for tests that care only about roots: a minimum size of 0, no filter by kind, and
    // system folders not skipped. The fields are filled by position, so reordering DupOptions
    // would change what these values mean.
    static DupOptions roots(std::vector<std::string> paths) { return DupOptions{std::move(paths), 0, {}, false}; }
    // Reduces groups to their paths and keeps the order of both groups and files, so a comparison
    // checks the sorting as well as the membership.
    static std::vector<std::vector<std::string>> paths_of(const std::vector<DupGroup>& groups) {
        std::vector<std::vector<std::string>> out;
        for (const auto& group : groups) {
            out.emplace_back();
            for (const auto& file : group.files) out.back().push_back(file.path);
        }
        return out;
    }

    // Read through the fixture at each cancel test, so a test can replace it before calling scan.
    std::function<bool()> cancel_now = [] { return false; };
    MemoryFs fs;
    FakeEnv env;
    std::mutex lock;
    std::vector<Recorded> events;
};

// Having nothing to walk still ends with a "done" event at 100 percent, so a listener waiting for
// the end is not left hanging.
TEST_F(DupScanTest, EmptyRootsGiveOneDoneEvent) {
    EXPECT_TRUE(scan(roots({})).empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, "done");
    EXPECT_EQ(events[0].percent, 1.0);
    EXPECT_EQ(events[0].files, 0u);
}

TEST_F(DupScanTest, OverlappingRootsCountEachFileOnce) {
    fs.add_dir("C:\\Photos");
    fs.add_dir("C:\\Photos\\Sub");
    fs.add_file("C:\\Photos\\a.jpg", "same");
    fs.add_file("C:\\Photos\\Sub\\b.jpg", "same");
    // The second root is the first in another case, the third lies inside it and the last does not
    // exist. Only two files count, and the missing root neither fails the scan nor stops it.
    auto groups = scan(roots({"C:\\Photos", "c:\\photos", "C:\\Photos\\Sub", "C:\\Nowhere"}));
    // Depth first in listing order: the folder Sub was made before a.jpg.
    EXPECT_EQ(paths_of(groups), (std::vector<std::vector<std::string>>{{"C:\\Photos\\Sub\\b.jpg", "C:\\Photos\\a.jpg"}}));
    EXPECT_EQ(events.back().files, 2u);
}

TEST_F(DupScanTest, RootsThatAreFilesCountOnceWhereverTheyComeInTheOrder) {
    fs.add_dir("C:\\Photos");
    fs.add_dir("C:\\Photos\\Sub");
    fs.add_file("C:\\Photos\\a.jpg", "same");
    fs.add_file("C:\\Photos\\Sub\\b.jpg", "same");
    fs.add_file("C:\\Photos\\Sub\\c.jpg", "same");
    // A file root before its folder, its folder, the same file spelled otherwise, files of a
    // folder already walked, and a file root given twice.
    auto groups = scan(roots({"C:\\Photos\\a.jpg", "C:\\Photos", "c:\\PHOTOS\\A.JPG", "C:\\Photos\\Sub\\b.jpg",
                              "C:\\Photos\\a.jpg"}));
    // Here a.jpg leads because its own root comes first; walking the folder alone would meet Sub
    // before it. Later mentions of a.jpg and b.jpg add nothing to the count.
    EXPECT_EQ(paths_of(groups), (std::vector<std::vector<std::string>>{
                                    {"C:\\Photos\\a.jpg", "C:\\Photos\\Sub\\b.jpg", "C:\\Photos\\Sub\\c.jpg"}}));
    EXPECT_EQ(events.back().files, 3u);
}

// On a file system that tells case apart, names that differ only in case lead to one key: the
// first met is the one counted, in a file's own folder and in a folder met under two spellings.
TEST_F(DupScanTest, NamesThatDifferOnlyInCaseAreOneKey) {
    orvik::testing::TestMachine machine;
    machine.add_file("C:\\D\\A.txt", "same");
    machine.add_file("C:\\D\\b.txt", "same");
    machine.add_file("C:\\D\\X\\f.txt", "same");
    // The extra names are written straight into the host folder behind C:\D, next to those the
    // machine added.
    const std::string host = machine.host_path("C:\\D");
    for (const char* extra : {"/a.txt", "/B.TXT"}) {
        FILE* file = std::fopen((host + extra).c_str(), "w");
        ASSERT_NE(file, nullptr);
        // No newline is written, so the content stays the four bytes of the other files and all of
        // them fall into one group.
        std::fputs("same", file);
        // Closing flushes the text to disk; before that the scan could see an empty file.
        std::fclose(file);
    }
    std::filesystem::create_directories(host + "/x");
    std::filesystem::copy_file(host + "/X/f.txt", host + "/x/f.txt");
    std::filesystem::copy_file(host + "/X/f.txt", host + "/x/g.txt");

    // Built by hand because the fixture's scan is tied to the in-memory file system, while this
    // test reads the machine's files.
    ScanServices services{machine.fs(), env, shared_pools(), [] { return false; },
                          [this](std::string_view phase, double percent, uint64_t files) {
                              std::lock_guard<std::mutex> guard(lock);
                              events.push_back({std::string(phase), percent, files});
                          }};
    auto groups = find_duplicates(roots({"C:\\D"}), services);
    ASSERT_EQ(groups.size(), 1u);
    // A.txt, B.TXT, X\f.txt (the listing puts upper case first); a.txt, b.txt and x\f.txt are
    // second spellings of keys already met, and x\g.txt is new.
    std::vector<std::string> names;
    // Drops the five characters of "C:\D\" and leaves the path below the root.
    for (const auto& file : groups[0].files) names.push_back(file.path.substr(5));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "B.TXT", "X\\f.txt", "x\\g.txt"}));
    // Seven files lie on disk, but three of them repeat a key already met, which leaves four.
    EXPECT_EQ(events.back().files, 4u);
}

TEST_F(DupScanTest, HardLinksAndOtherSpellingsAreOneFile) {
    fs.add_dir("C:\\A");
    fs.add_dir("C:\\B");
    fs.add_file("C:\\A\\x.bin", "content");
    fs.add_hard_link("C:\\B\\x.bin", "C:\\A\\x.bin");
    fs.add_link("C:\\J", "C:\\A", platform::FileKind::Junction);
    // The one file is reached by three paths: its own, a hard link and a path through the
    // junction. With the repeats removed a single file is left, and one file makes no group.
    EXPECT_TRUE(scan(roots({"C:\\A", "C:\\B", "C:\\J"})).empty());
}

TEST_F(DupScanTest, LinksBelowARootAreNeverFollowedButALinkRootIs) {
    fs.add_dir("C:\\Data");
    fs.add_dir("C:\\Elsewhere");
    fs.add_file("C:\\Data\\a.txt", "text");
    fs.add_file("C:\\Elsewhere\\b.txt", "text");
    fs.add_link("C:\\Data\\to-file.txt", "C:\\Elsewhere\\b.txt", platform::FileKind::Symlink);
    fs.add_link("C:\\Data\\to-folder", "C:\\Elsewhere", platform::FileKind::Junction);
    // Both links point at content equal to a.txt, so following either would produce a group here.
    EXPECT_TRUE(scan(roots({"C:\\Data"})).empty());
    events.clear();
    auto groups = scan(roots({"C:\\Data", "C:\\Data\\to-folder"}));
    // Given as a root, the junction is walked, and its file is reported under the link's spelling
    // and not under C:\Elsewhere.
    EXPECT_EQ(paths_of(groups), (std::vector<std::vector<std::string>>{{"C:\\Data\\a.txt", "C:\\Data\\to-folder\\b.txt"}}));
}

TEST_F(DupScanTest, FiltersBySizeKindAndCloudAttributes) {
    fs.add_dir("C:\\D");
    // All four hold the same five bytes, so each filter alone decides which of them can be
    // grouped. The upper-case JPG shows that an extension's case does not matter.
    for (const char* name : {"a.jpg", "b.JPG", "c.txt", "d.txt"}) fs.add_file(std::string("C:\\D\\") + name, "12345");
    // Two empty files are equal in content, yet the scans below never group them, even with a
    // minimum size of 0.
    fs.add_file("C:\\D\\e.txt", "", 1);
    fs.add_file("C:\\D\\f.txt", "");
    // This file and the offline one match the others in size and content, so only their attributes
    // keep them out of the groups.
    fs.add_file("C:\\D\\cloud.jpg", "12345", 1, platform::attr::kRecallOnDataAccess);
    fs.add_file("C:\\D\\offline.txt", "12345", 1, platform::attr::kOffline);

    EXPECT_EQ(paths_of(scan({{"C:\\D"}, 0, {"image"}, false})),
              (std::vector<std::vector<std::string>>{{"C:\\D\\a.jpg", "C:\\D\\b.JPG"}}));
    // Kind names, unlike extensions, are compared with their case: "IMAGE" selects nothing.
    EXPECT_TRUE(scan({{"C:\\D"}, 0, {"IMAGE"}, false}).empty());
    EXPECT_EQ(scan({{"C:\\D"}, 5, {}, false}).size(), 1u);  // the size bound is inclusive
    EXPECT_TRUE(scan({{"C:\\D"}, 6, {}, false}).empty());
    EXPECT_EQ(paths_of(scan({{"C:\\D"}, 0, {"document"}, false})),
              (std::vector<std::vector<std::string>>{{"C:\\D\\c.txt", "C:\\D\\d.txt"}}));
}

TEST_F(DupScanTest, SystemFoldersAreSkippedOnRequest) {
    // Three system folders come from the environment. The recycle bin and System Volume
    // Information have no variable here and are skipped by name, even deep inside a user's folder.
    env.values = {{"WINDIR", "C:\\Windows"}, {"ProgramData", "C:\\ProgramData\\"}, {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"}};
    for (const char* dir : {"C:\\Windows", "C:\\ProgramData", "C:\\Users", "C:\\Users\\me", "C:\\Users\\me\\AppData",
                            "C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\Docs", "C:\\Users\\me\\Docs\\$RECYCLE.BIN",
                            "C:\\Users\\me\\Docs\\System Volume Information"})
        fs.add_dir(dir);
    fs.add_file("C:\\Windows\\w.dll", "xx");
    fs.add_file("C:\\ProgramData\\p.dat", "xx");  // its value ends with "\": only the folder itself matches
    fs.add_file("C:\\Users\\me\\AppData\\Roaming\\r.ini", "xx");
    fs.add_file("C:\\Users\\me\\Docs\\$RECYCLE.BIN\\bin.txt", "xx");
    fs.add_file("C:\\Users\\me\\Docs\\System Volume Information\\svi.txt", "xx");
    fs.add_file("C:\\Users\\me\\Docs\\d.txt", "xx");

    auto skipping = scan({{"C:\\"}, 0, {}, true});
    // Of six equal files four are skipped: those under Windows, Roaming, the recycle bin and
    // System Volume Information.
    EXPECT_EQ(paths_of(skipping), (std::vector<std::vector<std::string>>{{"C:\\ProgramData\\p.dat", "C:\\Users\\me\\Docs\\d.txt"}}));
    EXPECT_TRUE(scan({{"C:\\Windows"}, 0, {}, true}).empty());
    auto everything = scan({{"C:\\"}, 0, {}, false});
    ASSERT_EQ(everything.size(), 1u);
    EXPECT_EQ(everything[0].files.size(), 6u);
}

TEST_F(DupScanTest, GroupsMostWastefulFirstFilesOldestFirst) {
    fs.add_dir("C:\\D");
    fs.add_file("C:\\D\\big1.bin", std::string(15, 'b'), 3000);
    fs.add_file("C:\\D\\big2.bin", std::string(15, 'b'), 1000);
    fs.add_file("C:\\D\\s1.bin", std::string(10, 's'), 500);
    fs.add_file("C:\\D\\s2.bin", std::string(10, 's'), 200);
    fs.add_file("C:\\D\\s3.bin", std::string(10, 's'), 200);
    fs.add_file("C:\\D\\report copy.bak", std::string(7, 'r'), 1'577'836'800'000);  // 2020
    fs.add_file("C:\\D\\report.pdf", std::string(7, 'r'), 1'672'531'200'000);       // 2023

    auto groups = scan(roots({"C:\\D"}));
    ASSERT_EQ(groups.size(), 3u);
    // Groups are ranked by the bytes the extra copies take: 10 × 2 = 20 for the three small files,
    // 15 × 1 = 15 for the big pair, 7 × 1 = 7 for the reports. Total size would not tell the first
    // two apart, as both come to 30. Files s2 and s3 share the time 200 and keep their listing
    // order.
    EXPECT_EQ(paths_of(groups)[0], (std::vector<std::string>{"C:\\D\\s2.bin", "C:\\D\\s3.bin", "C:\\D\\s1.bin"}));
    EXPECT_EQ(groups[0].size, 10u);
    EXPECT_EQ(paths_of(groups)[1], (std::vector<std::string>{"C:\\D\\big2.bin", "C:\\D\\big1.bin"}));
    // The group's kind is that of its oldest file, at this point the .bak from 2020.
    EXPECT_EQ(groups[2].kind, "other");
    EXPECT_EQ(groups[2].files[0].modified, 1'577'836'800'000);

    // The time is set in nanoseconds and reported in milliseconds, 1,700,000,000,000. That is
    // later than the PDF's 1,672,531,200,000, so the PDF becomes the oldest file and the group
    // turns into a document.
    fs.inode("C:\\D\\report copy.bak").modified_ns = 1'700'000'000'000'000'000;
    groups = scan(roots({"C:\\D"}));
    EXPECT_EQ(groups[2].kind, "document");

    // The id is taken from the result and not fixed by the test. Each file keeps its own kind, so
    // "other" can stand inside a "document" group.
    EXPECT_EQ(reply_json({groups[2]}),
              R"([{"id":")" + groups[2].id +
                  R"(","size":7,"kind":"document","files":[{"path":"C:\\D\\report.pdf","name":"report.pdf",)"
                  R"("folder":"C:\\D","modified":1672531200000,"kind":"document"},{"path":"C:\\D\\report copy.bak",)"
                  R"("name":"report copy.bak","folder":"C:\\D","modified":1700000000000,"kind":"other"}]}])");
}

// A reply written in pieces on the pools reads as the one written in a single pass.
TEST(DupReply, PiecesWrittenSideBySideJoinInOrder) {
    std::vector<DupGroup> groups(9000);
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].id = "g" + std::to_string(i);
        groups[i].size = i;
        groups[i].kind = "other";
        // The quote in the second path has to be escaped in the reply, so escaping is exercised in
        // every group.
        groups[i].files = {DupFile("C:\\a" + std::to_string(i), 1), DupFile("C:\\b\"" + std::to_string(i), 2)};
    }
    std::string pieced = reply_json(groups, &shared_pools());
    EXPECT_EQ(pieced, reply_json(groups));
    // Parsing catches what the comparison cannot, namely a mistake that both ways of writing
    // share.
    Json parsed = Json::parse(pieced);
    ASSERT_EQ(parsed.size(), groups.size());
    EXPECT_EQ(parsed[8999]["id"], "g8999");
    EXPECT_EQ(parsed[4096]["files"][1]["path"], "C:\\b\"4096");
    EXPECT_EQ(reply_json({}), "[]");
}

// A reported file's name and folder are parts of its path made valid UTF-8; each invalid byte
// becomes U+FFFD (three bytes), which moves where the name starts.
TEST(DupReply, NameAndFolderOfAPathWithInvalidBytes) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* kind;
    };
    // In the first path the name starts at byte 7, but after the two bad bytes before it become
    // six it starts at byte 11, so an offset taken from the raw path would cut in the wrong place.
    // The second shows that a file in the drive's root keeps the backslash in its folder. The
    // third shows that a final ".." yields no name.
    const Case cases[] = {
        {"C:\\D\xff\xfe\\r\xff.pdf", "r\xef\xbf\xbd.pdf", "C:\\D\xef\xbf\xbd\xef\xbf\xbd", "document"},
        {"C:\\a.JPG", "a.JPG", "C:\\", "image"},
        {"C:\\x\\..", "", "C:\\x", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DupFile file(c.path, 5);
        EXPECT_EQ(file.name(), c.name);
        EXPECT_EQ(file.folder(), c.folder);
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.path, text::sanitize_utf8(c.path));
    }
}

// Nanoseconds before the epoch are where rounding down differs from integer division, which rounds
// toward zero: -1 would give 0 instead of -1, and -1,000,001 would give -1 instead of -2. An exact
// -1,000,000 stays at -1.
TEST_F(DupScanTest, TimesRoundDown) {
    EXPECT_EQ(floor_ms(1'999'999), 1);
    EXPECT_EQ(floor_ms(-1), -1);
    EXPECT_EQ(floor_ms(-1'000'000), -1);
    EXPECT_EQ(floor_ms(-1'000'001), -2);
}

TEST_F(DupScanTest, CollectEventsEveryFiveHundredFiles) {
    fs.add_dir("C:\\Many");
    // Every file has different content, so no groups form and only the counting matters.
    for (int i = 0; i < 1000; ++i) fs.add_file("C:\\Many\\f" + std::to_string(i), "x" + std::to_string(i));
    scan(roots({"C:\\Many"}));
    std::vector<uint64_t> collected;
    for (const auto& event : events)
        if (event.phase == "collect") collected.push_back(event.files);
    // The thousandth file reports too, so an event comes when a multiple of 500 is reached, not
    // when it is passed.
    EXPECT_EQ(collected, (std::vector<uint64_t>{500, 1000}));
}

TEST_F(DupScanTest, CancelDuringTheWalkStopsWithNothing) {
    fs.add_dir("C:\\D");
    fs.add_file("C:\\D\\a", "x");
    fs.add_file("C:\\D\\b", "x");
    int tests = 0;
    // The first two tests answer no, the third and later ones yes, so the scan gets under way
    // before it is told to stop.
    cancel_now = [&] { return ++tests > 2; };
    EXPECT_TRUE(scan(roots({"C:\\D"})).empty());
    // A cancelled scan sends no "done" event, unlike one that merely finds nothing.
    EXPECT_TRUE(events.empty());
}

// The dup_scan task with its generation, flag, snapshot and events.
class DupScanTaskTest : public DupScanTest {
protected:
    // Each run gets a fresh context over the same application state, which is how one scan can
    // notice another.
    ScanContext context() { return {fs, env, clock, host, shared_pools(), state}; }
    orvik::testing::FakeClock clock;
    orvik::testing::RecordingHost host;
    app::AppState state;
};

TEST_F(DupScanTaskTest, StoresTheSnapshotAndSendsDone) {
    fs.add_dir("C:\\D");
    fs.add_file("C:\\D\\a", "x", 20);
    fs.add_file("C:\\D\\b", "x", 10);
    // Left over from an earlier cancel. The task has to clear it on starting, or this scan would
    // stop with nothing.
    state.dup_cancelled = true;
    auto groups = run_dup_scan(context(), roots({"C:\\D"}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(state.dup_cancelled.load());
    EXPECT_EQ(state.dup_generation.load(), 1u);
    ASSERT_EQ(state.dup_groups.value.size(), 1u);
    std::vector<std::pair<std::string, int64_t>> stored;
    for (const auto& file : state.dup_groups.value[0].files) {
        stored.emplace_back(file.path, file.modified);
        EXPECT_TRUE(file.identity.has_value()) << file.path;
        EXPECT_EQ(file.root, "C:\\D");
    }
    // Oldest first, as in the reply: b with time 10 comes before a with time 20, although a was
    // added first.
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, int64_t>>{{"C:\\D\\b", 10}, {"C:\\D\\a", 20}}));
    // The task reports through the host, so this local list hides the fixture's own events, which
    // stay empty here.
    auto events = host.events_named("dup-progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload, R"({"files":2,"percent":1.0,"phase":"done"})");
}

TEST_F(DupScanTaskTest, CancelledScanRepliesEmptyAndEmptiesTheSnapshot) {
    // A snapshot of an earlier scan, there to show that cancelling empties it and does not leave
    // old groups behind.
    state.dup_groups.value = {ScannedGroup{1, {{"C:\\old", 1}, {"C:\\old2", 1}}}};
    fs.add_dir("C:\\D");
    fs.add_dir("C:\\D\\sub");
    fs.add_file("C:\\D\\sub\\a", "x");
    fs.add_file("C:\\D\\sub\\b", "x");
    // The flag is raised from inside the listing because the task clears it at the start. At that
    // moment the equal files in sub have not been reached.
    fs.on_list = [&](std::string_view folder) {
        if (folder == "C:\\D") state.dup_cancelled = true;
    };
    EXPECT_TRUE(run_dup_scan(context(), roots({"C:\\D"})).empty());
    EXPECT_TRUE(state.dup_groups.value.empty());
    EXPECT_TRUE(host.events_named("dup-progress").empty());
}

TEST_F(DupScanTaskTest, ASecondScanSupersedesTheFirst) {
    fs.add_dir("C:\\First");
    fs.add_dir("C:\\First\\sub");
    fs.add_file("C:\\First\\sub\\a", "1");
    fs.add_file("C:\\First\\sub\\b", "1");
    fs.add_dir("C:\\Second");
    fs.add_file("C:\\Second\\c", "22");
    fs.add_file("C:\\Second\\d", "22");
    fs.add_file("C:\\Second\\e", "22");
    std::vector<DupGroup> second;
    // The whole second scan runs inside the first one's listing of C:\First, so the order of
    // events is fixed without threads. The hook fires again for C:\Second, but the name does not
    // match and nothing recurses.
    fs.on_list = [&](std::string_view folder) {
        if (folder == "C:\\First") second = run_dup_scan(context(), roots({"C:\\Second"}));
    };
    // The test raises no cancel flag; the first scan gives up because a newer generation has
    // begun.
    EXPECT_TRUE(run_dup_scan(context(), roots({"C:\\First"})).empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(state.dup_generation.load(), 2u);
    ASSERT_EQ(state.dup_groups.value.size(), 1u);
    // Three files mark the snapshot as the second scan's, since the first folder holds only two.
    EXPECT_EQ(state.dup_groups.value[0].files.size(), 3u);
    auto events = host.events_named("dup-progress");
    ASSERT_EQ(events.size(), 1u);  // the second scan's "done"; the first sends nothing more
    EXPECT_EQ(events[0].payload, R"({"files":3,"percent":1.0,"phase":"done"})");
}

}  // namespace
}  // namespace orvik::dup
