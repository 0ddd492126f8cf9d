// The clean run over the Win32 layer: a scanned file is deleted only while the walked folder
// still leads to the folder the scan walked and every folder on the way is still the one the
// walk went into (volume serial and file index, read by stat where the listing has none).
#include "win32_test_util.h"

#include "app/app.h"
#include "bridge/tasks.h"
#include "cleaner/clean_run.h"
#include "cleaner/reg_backup.h"
#include "cleaner/scan.h"
#include "support/fakes.h"
#include "winapp2/parser.h"

namespace orvik::cleaner {
namespace {

using CleanOnWin32 = orvik::testing::Win32TempDir;

bridge::Pools& pools() {
    static bridge::Pools shared;
    return shared;
}

// After the scan of `...\Up\Walk` (three files, one per level), the folder `replaced` (relative
// to the case's folder) is renamed away and a new real folder, or a junction to a folder,
// holding files of the same names takes its place.
TEST_F(CleanOnWin32, AFolderReplacedAfterTheScanKeepsTheFilesOfItsSuccessor) {
    struct Row {
        const char* replaced;
        bool junction;
    };
    const Row rows[] = {{"Up", false},           {"Up\\Walk", false}, {"Up\\Walk\\d0", false},
                        {"Up\\Walk\\d0\\d1", false}, {"Up", true},        {"Up\\Walk", true},
                        {"Up\\Walk\\d0", true},      {"", false}};
    int index = 0;
    for (const Row& row : rows) {
        // Wine makes no junctions (FSCTL_SET_REPARSE_POINT fails): those rows run on Windows.
        if (row.junction && testing::running_under_wine()) continue;
        const std::string base = path("case" + std::to_string(index++));
        SCOPED_TRACE(std::string(*row.replaced ? row.replaced : "nothing") + (row.junction ? ", by a junction" : ""));
        const std::string walked = base + "\\Up\\Walk";
        const std::vector<std::string> files{walked + "\\f0.txt", walked + "\\d0\\f1.txt", walked + "\\d0\\d1\\f2.txt"};
        for (const std::string& file : files) {
            ASSERT_TRUE(platform::create_directories(fs, file.substr(0, file.find_last_of('\\'))).ok());
            ASSERT_TRUE(fs.write_file(file, "scanned", platform::Flush::No).ok());
        }
        auto rules = winapp2::parse_winapp2("[Walk *]\nLangSecRef=3021\nFileKey1=" + walked + "|*.*|REMOVESELF\n");
        ASSERT_EQ(rules.size(), 1u);
        ScanItem item;
        item.id = "walk";
        item.name = "walk";
        item.rules = {&rules[0]};
        item.group = "apps";
        auto scanned = collect_scan_results(platform, pools(), {item}, [] { return false; }, {});
        ASSERT_EQ(scanned.reply.size(), 1u);
        ASSERT_EQ(scanned.reply[0].count, 3u);

        const std::string replaced = *row.replaced ? base + "\\" + row.replaced : std::string();
        auto below = [&](const std::string& file) { return !replaced.empty() && file.rfind(replaced + "\\", 0) == 0; };
        const char* successor = row.junction ? "behind a junction" : "never scanned";
        if (!replaced.empty()) {
            ASSERT_TRUE(fs.rename(replaced, replaced + ".aside", platform::Replace::No).ok());
            std::string holder = row.junction ? base + "\\elsewhere" : replaced;
            for (const std::string& file : files) {
                if (!below(file)) continue;
                std::string moved = holder + file.substr(replaced.size());
                ASSERT_TRUE(platform::create_directories(fs, moved.substr(0, moved.find_last_of('\\'))).ok());
                ASSERT_TRUE(fs.write_file(moved, successor, platform::Flush::No).ok());
            }
            if (row.junction) {
                ASSERT_TRUE(fs.create_junction(replaced, holder).ok());
            }
        }

        testing::RecordingHost host;
        app::AppState state;
        state.junk_results.value = std::move(scanned.results);
        app::App app{platform, host, state, pools()};
        CleanReport report = clean_items(app, "junk", {"walk"}, base + "\\backup", reg_tool_exporter(platform.runner));
        uint64_t kept = 0;
        for (const std::string& file : files) {
            if (below(file)) {
                ++kept;
                auto text = fs.read_file(file);
                EXPECT_TRUE(text.ok() && *text == successor) << file;
            } else {
                EXPECT_FALSE(platform::exists(fs, file)) << file;
            }
        }
        EXPECT_EQ(report.deleted, files.size() - kept);
        EXPECT_EQ(report.skipped, kept);
    }
}

}  // namespace
}  // namespace orvik::cleaner
