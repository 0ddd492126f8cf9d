// Every destructive walk against one table of planted links (a file link, folder links out of
// the machine and a junction; as the walked folder itself and at each level below it, and for
// the clean run above it): the bait they point at survives whole, whether the link was there
// before the walk or appeared while it ran. The clean run also against a folder replaced by
// another real folder after the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "app/app.h"
#include "bridge/tasks.h"
#include "cleaner/clean_run.h"
#include "cleaner/reg_backup.h"
#include "cleaner/scan.h"
#include "duplicates/deletion.h"
#include "duplicates/scan.h"
#include "migrator/move.h"
#include "platform/posix/services_posix.h"
#include "platform/recycle_record.h"
#include "support/observed_file_system.h"
#include "support/planted_links.h"
#include "util/winpath.h"
#include "winapp2/parser.h"

namespace orvik {
namespace {

using testing::FsOp;
using testing::PlantedLink;
using testing::PlantedLinks;
using testing::TestMachine;

constexpr const char* kWalk = "C:\\Walk";
constexpr const char* kSid = "S-1-5-21-3623811015-3361044348-30300820-1001";

bridge::Pools& pools() {
    static bridge::Pools shared;
    return shared;
}

// The folder at `level` of the tree PlantedLinks::build makes below `root`.
std::string folder_at_level(const std::string& root, int level) {
    std::string folder = root;
    for (int l = 0; l < level; ++l) folder = winpath::join(folder, PlantedLinks::folder_at(l));
    return folder;
}

// The folder at the row's level: above the walked folder (-2), the walked folder (-1), or the
// tree's folder whose entries are at `level + 1`.
std::string folder_of_row(const std::string& root, const PlantedLink& row) {
    if (row.level == -2) return winpath::parent(root);
    return row.level < 0 ? root : folder_at_level(root, row.level + 1);
}

// Replaces the tree's folder at the row's level by the row's link; the folder is kept aside, so
// nothing of the tree is lost either.
void swap_in_link(TestMachine& m, PlantedLinks& links, const std::string& root, const PlantedLink& row) {
    std::string folder = folder_of_row(root, row);
    ASSERT_TRUE(m.fs().rename(folder, folder + ".aside", platform::Replace::No).ok()) << folder;
    links.plant(folder, row.kind);
}

// The junk scan of one rule that empties `walked` (REMOVESELF), then `after_scan`, then the
// clean run of that item.
cleaner::CleanReport scan_then_clean(TestMachine& m, const std::string& walked, const std::function<void()>& after_scan) {
    auto rules = winapp2::parse_winapp2("[Walk *]\nLangSecRef=3021\nFileKey1=" + walked + "|*.*|REMOVESELF\n");
    EXPECT_EQ(rules.size(), 1u);
    cleaner::ScanItem item;
    item.id = "walk";
    item.name = "walk";
    item.rules = {&rules[0]};
    item.group = "apps";
    auto scanned = cleaner::collect_scan_results(m.platform(), pools(), {item}, [] { return false; }, {});
    after_scan();
    testing::RecordingHost host;
    app::AppState state;
    state.junk_results.value = std::move(scanned.results);
    app::App app{m.platform(), host, state, pools()};
    return cleaner::clean_items(app, "junk", {"walk"}, "C:\\Backup", cleaner::reg_tool_exporter(m.platform().runner));
}

// The walked folder lies one down, so that the folder above it can be swapped too.
constexpr const char* kDeepWalk = "C:\\Up\\Walk";

TEST(PlantedLinks, TheCleanRunDeletesNothingBehindALink) {
    for (const auto& row : testing::planted_link_table(2, true)) {
        for (bool during : {false, true}) {
            // A rule folder that is a link itself is walked by design (guarded by its final
            // path): links at or above it are swapped in after the scan only.
            if (row.level < 0 && !during) continue;
            SCOPED_TRACE(row.describe() + (during ? ", swapped in after the scan" : ", there before the scan"));
            TestMachine m;
            PlantedLinks links(m);
            links.build(kDeepWalk, during ? PlantedLink{row.kind, 99} : row);
            auto report = scan_then_clean(m, kDeepWalk, [&] {
                if (during) swap_in_link(m, links, kDeepWalk, row);
            });
            links.expect_bait_intact(row.describe());
            if (during && row.level < 0 && row.kind != testing::LinkKind::FileLink) {
                // The three scanned files are there through the link: each is reported skipped.
                EXPECT_EQ(report.deleted, 0u);
                EXPECT_EQ(report.skipped, 3u);
            }
        }
    }
}

// The scan saw the tree; then one of its folders (or the walked folder, or the one above it)
// was renamed away and a new real folder holding files of the same names took its place.
// Those files were never shown: they stay, and what the scan saw elsewhere still goes.
TEST(SwappedFolders, AFolderReplacedAfterTheScanKeepsTheFilesOfItsSuccessor) {
    for (int level : {-2, -1, 0, 1}) {
        PlantedLink place{testing::LinkKind::Junction, level};
        SCOPED_TRACE(place.describe());
        TestMachine m;
        PlantedLinks links(m);
        links.build(kDeepWalk, PlantedLink{place.kind, 99});
        std::vector<std::string> files;
        for (int l = 0; l < 3; ++l)
            files.push_back(winpath::join(folder_at_level(kDeepWalk, l), PlantedLinks::file_at(l)));
        const std::string replaced = folder_of_row(kDeepWalk, place);
        auto below = [&](const std::string& file) { return file.rfind(replaced + "\\", 0) == 0; };
        auto report = scan_then_clean(m, kDeepWalk, [&] {
            ASSERT_TRUE(m.fs().rename(replaced, replaced + ".aside", platform::Replace::No).ok());
            for (const std::string& file : files)
                if (below(file)) m.add_file(file, "never scanned");
        });
        uint64_t kept = 0;
        for (const std::string& file : files) {
            if (below(file)) {
                ++kept;
                EXPECT_EQ(m.read(file), "never scanned") << file;
            } else {
                EXPECT_FALSE(m.exists(file)) << file;
            }
        }
        EXPECT_EQ(report.skipped, kept);
        EXPECT_EQ(report.deleted, files.size() - kept);
        links.expect_bait_intact(place.describe());
    }
}

// The scan saw the tree; then a folder of it was deleted and made again under its name, and
// the file system gave the new folder the old one's inode (ext4 hands a freed inode to the next
// new file at once). Its new files were never shown: they stay.
TEST(SwappedFolders, AFolderMadeAgainWithTheSameInodeKeepsItsNewFiles) {
    // Other processes may take the freed inode first (tests run side by side): tried again on a
    // fresh machine until the case is really made.
    for (int attempt = 0; attempt < 20; ++attempt) {
        TestMachine m;
        PlantedLinks links(m);
        links.build(kDeepWalk, PlantedLink{testing::LinkKind::Junction, 99});
        const std::string folder = folder_at_level(kDeepWalk, 1);
        const std::string file = winpath::join(folder, PlantedLinks::file_at(1));
        const std::string elsewhere = winpath::join(kDeepWalk, PlantedLinks::file_at(0));
        auto before = m.fs().stat(folder);
        ASSERT_TRUE(before.ok());
        if (before->birth == 0) GTEST_SKIP() << "the file system of " << m.folder() << " gives no birth time";
        bool reused = false;
        auto report = scan_then_clean(m, kDeepWalk, [&] {
            // A birth time apart from the old folder's, whatever the clock's grain.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::filesystem::remove_all(m.host_path(folder));
            // The lowest free inode goes first: folders made until one gets the old inode fill
            // any lower gaps. That one takes the old name.
            std::vector<std::string> fillers;
            for (int i = 0; i < 64 && !reused; ++i) {
                std::string made = winpath::join(kDeepWalk, "made" + std::to_string(i));
                m.add_dir(made);
                auto st = m.fs().stat(made);
                ASSERT_TRUE(st.ok());
                reused = st->file_id == before->file_id && st->volume_id == before->volume_id;
                if (reused) ASSERT_TRUE(m.fs().rename(made, folder, platform::Replace::No).ok());
                else fillers.push_back(made);
            }
            for (const auto& made : fillers) ASSERT_TRUE(m.fs().remove_directory(made).ok());
            if (reused) m.add_file(file, "never scanned");
        });
        if (!reused) continue;
        auto after = m.fs().stat(folder);
        ASSERT_TRUE(after.ok());
        EXPECT_NE(after->birth, before->birth);
        EXPECT_EQ(m.read(file), "never scanned");
        EXPECT_FALSE(m.exists(elsewhere));
        // The scanned file below the deleted folder is gone; the one beside it still goes.
        EXPECT_EQ(report.skipped, 1u);
        EXPECT_EQ(report.deleted, 1u);
        return;
    }
    GTEST_SKIP() << "the file system did not give the deleted folder's inode to a new folder";
}

TEST(PlantedLinks, EmptyingTheRecycleBinNeverEntersALink) {
    const std::string bin = "C:\\$Recycle.Bin";
    const std::string user = bin + "\\" + kSid;
    for (const auto& row : testing::planted_link_table()) {
        SCOPED_TRACE(row.describe());
        TestMachine m;
        PlantedLinks links(m);
        m.add_file(user + "\\$RREAL.txt", "recycled");
        m.add_file(user + "\\$IREAL.txt", "record");
        // The bin itself, the user's folder, an item, and a link inside a recycled folder.
        const std::string places[] = {bin, user, user + "\\$RLINK", user + "\\$RFOLDER\\$RLINK"};
        std::string place = places[row.level + 1];
        if (row.level < 1) {
            ASSERT_TRUE(m.fs().rename(place, place + ".aside", platform::Replace::No).ok());
        }
        links.plant(place, row.kind);
        (void)m.platform().shell.empty_recycle_bin();
        (void)m.platform().shell.delete_left_in_recycle_bin();
        (void)m.platform().shell.recycle_bin_info();
        links.expect_bait_intact(row.describe());
        if (row.level >= 1) {
            EXPECT_FALSE(m.exists(user + "\\$RREAL.txt"));
        }
        // Nothing is recycled through a link either.
        m.add_file("C:\\Docs\\old.txt", "old");
        auto recycled = m.platform().shell.send_to_recycle_bin("C:\\Docs\\old.txt");
        EXPECT_EQ(recycled.ok(), row.level >= 1);
        EXPECT_EQ(m.exists("C:\\Docs\\old.txt"), row.level < 1);
    }
}

// The walked tree, with a copy of each of its three files outside it, scanned for duplicates:
// the tree's files are `requested`, and each may go.
void scan_tree_with_copies(TestMachine& m, PlantedLinks& links, const PlantedLink& row, app::AppState& state,
                           std::vector<std::string>& requested) {
    links.build(kDeepWalk, PlantedLink{row.kind, 99});
    for (int level = 0; level < 3; ++level) {
        std::string file = winpath::join(folder_at_level(kDeepWalk, level), PlantedLinks::file_at(level));
        m.add_file("C:\\Copies\\" + std::to_string(level) + ".txt", m.read(file));
        requested.push_back(file);
    }
    testing::RecordingHost host;
    dup::ScanContext context{m.fs(), m.platform().env, m.platform().clock, host, pools(), state};
    ASSERT_EQ(dup::run_dup_scan(context, dup::DupOptions{{kDeepWalk, "C:\\Copies"}, 0, {}, false}).size(), 3u);
}

// The scan saw the tree; then a folder on the way (or the root, or the folder above it) became
// a link.
TEST(PlantedLinks, DeletingDuplicatesNeverGoesThroughALink) {
    for (const auto& row : testing::planted_link_table(2, true)) {
        for (bool permanent : {false, true}) {
            SCOPED_TRACE(row.describe() + (permanent ? ", permanently" : ", to the bin"));
            TestMachine m;
            PlantedLinks links(m);
            app::AppState state;
            std::vector<std::string> requested;
            ASSERT_NO_FATAL_FAILURE(scan_tree_with_copies(m, links, row, state, requested));
            swap_in_link(m, links, kDeepWalk, row);
            auto report = dup::delete_duplicates(m.fs(), m.platform().shell, state, requested, permanent);
            links.expect_bait_intact(row.describe());
            // Files reached only through the link are refused.
            size_t behind = row.level < 0 ? 3u : static_cast<size_t>(2 - row.level);
            EXPECT_EQ(report.failed.size(), behind);
        }
    }
}

// An open folder that runs `before` ahead of each folder opening and each removal inside it or
// inside the folders opened from it, with the step and the entry's name.
class HookedFolder final : public platform::OpenFolder {
public:
    using Hook = std::function<void(std::string_view step, std::string_view name)>;
    HookedFolder(std::unique_ptr<platform::OpenFolder> inner, Hook before)
        : m_inner(std::move(inner)), m_before(std::move(before)) {}
    Status remove_file(std::string_view name) override { return m_inner->remove_file(name); }
    Status remove_file_even_read_only(std::string_view name) override {
        m_before("remove", name);
        return m_inner->remove_file_even_read_only(name);
    }
    Result<platform::FileStat> stat(std::string_view name) override { return m_inner->stat(name); }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view name) override {
        return m_inner->open_read(name);
    }
    Result<std::vector<platform::DirEntry>> list() override { return m_inner->list(); }
    Result<std::unique_ptr<platform::OpenFolder>> open_folder(std::string_view name,
                                                              const platform::FileStat& listed) override {
        m_before("open", name);
        auto inner = TRY(m_inner->open_folder(name, listed));
        return std::unique_ptr<platform::OpenFolder>(std::make_unique<HookedFolder>(std::move(inner), m_before));
    }
    Status check_removable(std::string_view name, const platform::FileStat& listed) override {
        return m_inner->check_removable(name, listed);
    }
    Status remove_as_is(std::string_view name, const platform::FileStat& listed) override {
        m_before("remove", name);
        return m_inner->remove_as_is(name, listed);
    }

private:
    std::unique_ptr<platform::OpenFolder> m_inner;
    Hook m_before;
};

// A folder item being emptied: its folder "Sub" becomes a link (the real one moved aside within
// the item, or out of the bin) while the check looks, between the check and the removal, or
// while the removal holds it. The link is removed as itself or the item stays; nothing is
// reached through it, and nothing outside the item changes (read-only bait keeps its attribute).
TEST(PlantedLinks, EmptyingTheRecycleBinNeverEntersALinkSwappedIntoAFolderItem) {
    const std::string user = std::string("C:\\$Recycle.Bin\\") + kSid;
    const std::string sub = user + "\\$RITEM\\Sub";
    struct Moment {
        const char* name;
        const char* step;
        const char* entry;
        int call;  // the call of that step and entry that swaps (1: the first)
        bool item_goes;
    };
    const Moment moments[] = {
        {"while the check looks", "open", "Sub", 1, false},
        {"between the check and the removal", "open", "Sub", 2, false},
        {"while the removal holds the folder", "remove", "a.txt", 1, true},
    };
    for (const Moment& moment : moments) {
        for (const auto& row : testing::planted_link_table(0)) {
            if (row.level != 0) continue;
            SCOPED_TRACE(std::string(moment.name) + ", " + row.describe());
            TestMachine m;
            PlantedLinks links(m);
            m.set_attributes("D:\\Bait\\keep.txt", platform::attr::kReadOnly);
            m.add_file(sub + "\\a.txt", "a", {.attributes = platform::attr::kReadOnly});
            m.add_file(sub + "\\b.txt", "b");
            m.add_file(user + "\\$IITEM", "record");
            int calls = 0;
            auto swap = [&](std::string_view step, std::string_view name) {
                if (step != moment.step || name != moment.entry || ++calls != moment.call) return;
                const bool out = std::string_view(moment.step) == "remove";
                ASSERT_TRUE(m.fs().rename(sub, out ? "C:\\Elsewhere" : sub + ".moved", platform::Replace::No).ok());
                links.plant(sub, row.kind);
            };
            auto folder = m.fs().open_folder(user);
            ASSERT_TRUE(folder.ok());
            HookedFolder hooked(std::move(*folder), swap);
            auto removed = platform::remove_recycle_bin_items(hooked, true);
            ASSERT_GE(calls, moment.call);
            links.expect_bait_intact(row.describe());
            auto bait = m.fs().stat("D:\\Bait\\keep.txt");
            ASSERT_TRUE(bait.ok());
            EXPECT_EQ(bait->attributes, platform::attr::kReadOnly);
            EXPECT_EQ(removed.ok() && removed->empty(), moment.item_goes);
            EXPECT_EQ(m.exists(user + "\\$RITEM"), !moment.item_goes);
            EXPECT_EQ(m.exists(user + "\\$IITEM"), !moment.item_goes);
            if (!moment.item_goes) {
                // Left as it was, the real folder moved aside within it.
                EXPECT_EQ(m.read(sub + ".moved\\a.txt"), "a");
                EXPECT_EQ(m.read(sub + ".moved\\b.txt"), "b");
            }
        }
    }
}

// A folder item being emptied: its folder "Sub" is renamed away within the item and a new real
// folder holding a file of its own takes its name, while the check looks or between the check
// and the removal. The new folder is not the one the item's listing showed: it is not entered,
// so its file stays, and the item stays whole with its record.
TEST(SwappedFolders, EmptyingTheBinKeepsTheFilesOfAFolderSwappedIntoAnItem) {
    const std::string user = std::string("C:\\$Recycle.Bin\\") + kSid;
    const std::string sub = user + "\\$RITEM\\Sub";
    for (int call : {1, 2}) {
        SCOPED_TRACE(call == 1 ? "while the check looks" : "between the check and the removal");
        TestMachine m;
        m.add_file(sub + "\\a.txt", "a");
        m.add_file(user + "\\$IITEM", "record");
        int calls = 0;
        auto swap = [&](std::string_view step, std::string_view name) {
            if (step != "open" || name != "Sub" || ++calls != call) return;
            ASSERT_TRUE(m.fs().rename(sub, sub + ".moved", platform::Replace::No).ok());
            m.add_file(sub + "\\new.txt", "new");
        };
        auto folder = m.fs().open_folder(user);
        ASSERT_TRUE(folder.ok());
        HookedFolder hooked(std::move(*folder), swap);
        auto stayed = platform::remove_recycle_bin_items(hooked, true);
        ASSERT_GE(calls, call);
        ASSERT_TRUE(stayed.ok());
        ASSERT_EQ(stayed->size(), 1u);
        EXPECT_EQ((*stayed)[0].why.code(), ErrorCode::AccessDenied);
        EXPECT_EQ(m.read(sub + "\\new.txt"), "new");
        EXPECT_EQ(m.read(sub + ".moved\\a.txt"), "a");
        EXPECT_TRUE(m.exists(user + "\\$IITEM"));
    }
}

// A clock whose first reading while armed runs `on_read`: the shell of the simulated machine
// reads it once it has looked at the file it sends to the bin, before the move.
class HookedClock final : public platform::Clock {
public:
    std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
    int64_t unix_ms() override {
        if (auto hook = std::exchange(on_read, nullptr)) hook();
        return 1'765'000'000'000;
    }
    int32_t local_offset_minutes() override { return 0; }
    std::function<void()> on_read;
};

// The machine's own shell, over the clock above; `before_send` runs before each send.
class WatchedShell final : public platform::Shell {
public:
    WatchedShell(TestMachine& m, platform::Clock& clock)
        : m_shell(m.machine(), static_cast<platform::posix::PosixFileSystem&>(m.fs()), clock) {}
    Result<platform::RecycleBinInfo> recycle_bin_info() override { return m_shell.recycle_bin_info(); }
    std::vector<platform::RecycledItem> recycle_bin_items() override { return m_shell.recycle_bin_items(); }
    Status empty_recycle_bin() override { return m_shell.empty_recycle_bin(); }
    Status send_to_recycle_bin(std::string_view path, const std::optional<platform::RecycleCheck>& checked) override {
        if (before_send) before_send(path);
        return m_shell.send_to_recycle_bin(path, checked);
    }
    bool has_recycle_bin(std::string_view path) override { return m_shell.has_recycle_bin(path); }
    Status clear_clipboard() override { return m_shell.clear_clipboard(); }
    std::optional<platform::IconImage> file_icon(std::string_view path) override { return m_shell.file_icon(path); }
    std::function<void(std::string_view)> before_send;

private:
    platform::posix::PosixShell m_shell;
};

// The duplicates were checked, then a folder on the way (or the walked folder, or the one above
// it) became a link: right after the check of a file below it, or while the shell was sending
// that file to the bin. Only the checked files reach a bin; nothing behind the link moves.
TEST(PlantedLinks, SendingDuplicatesToTheBinMovesOnlyTheCheckedFiles) {
    for (const auto& row : testing::planted_link_table(1, true)) {
        for (bool while_sending : {false, true}) {
            SCOPED_TRACE(row.describe() + (while_sending ? ", swapped while the shell works" : ", swapped after the check"));
            TestMachine m;
            PlantedLinks links(m);
            app::AppState state;
            std::vector<std::string> requested;
            ASSERT_NO_FATAL_FAILURE(scan_tree_with_copies(m, links, row, state, requested));

            const std::string swapped = folder_of_row(kDeepWalk, row);
            HookedClock clock;
            WatchedShell shell(m, clock);
            bool done = false;
            shell.before_send = [&](std::string_view path) {
                if (done || !std::string(path).starts_with(swapped + "\\")) return;
                done = true;
                auto swap = [&] { swap_in_link(m, links, kDeepWalk, row); };
                if (while_sending) clock.on_read = swap;
                else swap();
            };
            auto report = dup::delete_duplicates(m.fs(), shell, state, requested, false);
            EXPECT_TRUE(done);
            EXPECT_FALSE(clock.on_read) << "the shell never read the clock";
            links.expect_bait_intact(row.describe());
            // Files behind the link are refused; the one being sent when its folder was swapped
            // goes from the folder the shell holds, the folder that was checked.
            size_t behind = row.level < 0 ? 3u : static_cast<size_t>(2 - row.level);
            size_t refused = while_sending ? behind - 1 : behind;
            EXPECT_EQ(report.failed.size(), refused);
            EXPECT_EQ(report.recycled, 3u - refused);
            // The bins hold the files that went, from where they were, and nothing else.
            for (const auto& item : shell.recycle_bin_items())
                EXPECT_NE(std::find(requested.begin(), requested.end(), item.original_path), requested.end())
                    << item.original_path;
            EXPECT_EQ(shell.recycle_bin_info()->items, 3u - refused);
        }
    }
}

// The move deletes the moved-aside folder last; a link that appears in it by then is removed
// itself, and so is one in the place of the folder being deleted by remove_tree.
TEST(PlantedLinks, TheMigratorsDeletionsNeverEnterALink) {
    for (const auto& row : testing::planted_link_table()) {
        SCOPED_TRACE(row.describe());
        {
            TestMachine m;
            PlantedLinks links(m);
            links.build(kWalk, PlantedLink{row.kind, 99});
            const std::string old = std::string(kWalk) + ".orvik-old";
            bool planted = false;
            testing::ObservedFileSystem fs(m.fs(), [&](FsOp op, std::string_view, std::string_view) {
                // After the junction: the moved-aside folder is about to be deleted.
                if (op != FsOp::WriteFile || planted || !m.exists(kWalk) || !m.fs().stat(kWalk)->is_link()) return;
                planted = true;
                if (row.level < 0) {
                    (void)m.fs().rename(old, old + ".aside", platform::Replace::No);
                    links.plant(old, row.kind);
                } else {
                    links.plant(winpath::join(folder_at_level(old, row.level), "late-link"), row.kind);
                }
            });
            platform::Platform platform = m.platform_with(fs);
            auto moved = mig::move_folder(platform, kWalk, "D:", {}, &pools());
            EXPECT_TRUE(moved.ok()) << moved.error().text();
            EXPECT_TRUE(planted);
            links.expect_bait_intact("move: " + row.describe());
        }
        for (int which = 0; which < 2; ++which) {
            TestMachine m;
            PlantedLinks links(m);
            links.build(kWalk, row);
            if (which == 0)
                EXPECT_TRUE(mig::remove_tree(m.fs(), kWalk, &pools()).ok());
            else
                cleaner::remove_tree(m.fs(), kWalk);
            links.expect_bait_intact((which == 0 ? "remove_tree: " : "backup rotation: ") + row.describe());
            EXPECT_FALSE(m.exists(kWalk));
        }
        if (row.level < 0) continue;
        {
            // A folder already listed, swapped for a link as the first entry of the tree goes
            // (the deepest: the swapped folder itself, or one held open below it).
            TestMachine m;
            PlantedLinks links(m);
            links.build(kWalk, PlantedLink{row.kind, 99});
            bool swapped = false;
            testing::ObservedFileSystem fs(m.fs(), [&](FsOp op, std::string_view, std::string_view) {
                if ((op != FsOp::RemoveFile && op != FsOp::RemoveDirectory) || swapped) return;
                swapped = true;
                swap_in_link(m, links, kWalk, row);
            });
            (void)mig::remove_tree(fs, kWalk);
            EXPECT_TRUE(swapped);
            links.expect_bait_intact("remove_tree, swapped during the walk: " + row.describe());
        }
    }
}

}  // namespace
}  // namespace orvik
