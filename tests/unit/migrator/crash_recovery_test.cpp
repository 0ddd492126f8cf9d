// A move or restore killed (SIGKILL, in a child process) before each change it makes on disk,
// and in the middle of each file copy: afterwards the recovery puts the folder back on its path
// with every byte, and the next move or restore works.
#include "migrator/recovery.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "app/command_registration.h"
#include "migrator/move.h"
#include "migrator/records.h"
#include "support/observed_file_system.h"
#include "support/test_machine.h"
#include "unit/app_support/call.h"
#include "util/winpath.h"

namespace orvik::mig {
namespace {

constexpr const char* kSource = "C:\\Data\\Photos";
constexpr const char* kPhotosTarget = "D:\\OrvikMigrated\\C\\Data\\Photos";

const std::map<std::string, std::string>& contents() {
    static const std::map<std::string, std::string> files{
        {"a.jpg", "alpha"},
        {"trip\\b.raw", std::string(300'000, 'b') + "end"},
        {"trip\\day 2\\c.txt", "charlie"},
        {"z.doc", std::string(70'000, 'z')},
    };
    return files;
}

// Ends the process with SIGKILL just before the `kill_at`th change on disk (counted from 1),
// or, with `midway`, halfway through it when that change is a file copy.
testing::ObservedFileSystem::Observer killer(platform::FileSystem& inner, int kill_at, bool midway) {
    auto changes = std::make_shared<int>(0);
    return [&inner, kill_at, midway, changes](testing::FsOp op, std::string_view path, std::string_view to) {
        if (!testing::is_change(op) || ++*changes != kill_at) return;
        if (midway) {
            if (op != testing::FsOp::CopyFile) return;
            // Half the bytes are in place when the process dies.
            auto bytes = inner.read_file(path);
            if (bytes.ok()) (void)inner.write_file(to, bytes->substr(0, bytes->size() / 2), platform::Flush::No);
        }
        ::raise(SIGKILL);
    };
}

enum class Outcome { Killed, Finished };

// Runs `work` on the machine in a child process that dies at the given change.
Outcome run_killed(testing::TestMachine& machine, int kill_at, bool midway,
                   const std::function<void(platform::Platform&)>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        testing::ObservedFileSystem fs(machine.fs(), killer(machine.fs(), kill_at, midway));
        platform::Platform platform = machine.platform_with(fs);
        work(platform);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Outcome::Killed;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return Outcome::Finished;
}

class CrashRecovery : public ::testing::Test {
protected:
    static void fill(testing::TestMachine& machine) {
        for (const auto& [name, bytes] : contents()) machine.add_file(winpath::join(kSource, name), bytes);
        machine.add_dir(winpath::join(kSource, "empty"));
    }

    // Every file of the folder, with all its bytes, and nothing else, reached through its path.
    static void expect_whole(testing::TestMachine& machine, const std::string& where) {
        SCOPED_TRACE(where);
        for (const auto& [name, bytes] : contents())
            EXPECT_EQ(machine.read(winpath::join(kSource, name)), bytes) << name;
        auto listed = machine.fs().list(kSource);
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(listed->size(), 4u);  // a.jpg, empty, trip, z.doc
        EXPECT_FALSE(machine.exists(std::string(kSource) + ".orvik-old"));
        EXPECT_FALSE(machine.exists(std::string(kSource) + ".orvik-restore"));
    }

    static bool moved(testing::TestMachine& machine) { return read_junction(machine.fs(), kSource).has_value(); }

    static std::vector<Record> records(testing::TestMachine& machine) {
        return load_migrations(machine.platform()).records;
    }

    // The state a recovery leaves is one the program accepts: moved with a record, or in place
    // without one and with nothing left on the other drive.
    static void expect_settled(testing::TestMachine& machine, const std::string& where) {
        expect_whole(machine, where);
        if (moved(machine)) {
            ASSERT_EQ(records(machine).size(), 1u) << where;
        } else {
            EXPECT_TRUE(records(machine).empty()) << where;
            EXPECT_FALSE(machine.exists("D:\\OrvikMigrated")) << where;
        }
        EXPECT_FALSE(read_pending(machine.platform())) << where;
    }

    // Moves or restores until the folder is back in place, checking it each time.
    static void round_trip(testing::TestMachine& machine, const std::string& where) {
        if (!moved(machine)) {
            auto again = move_folder(machine.platform(), kSource, "D:", {});
            ASSERT_TRUE(again.ok()) << where << ": " << again.error().text();
            expect_whole(machine, where + ", moved again");
        }
        auto back = restore_folder(machine.platform(), kSource, {});
        ASSERT_TRUE(back.ok()) << where << ": " << back.error().text();
        expect_whole(machine, where + ", restored");
        EXPECT_FALSE(machine.exists("D:\\OrvikMigrated")) << where;
        EXPECT_TRUE(records(machine).empty()) << where;
    }

    // Kills `work` before each change in turn until a run finishes, then halfway through each
    // file copy; recovers and checks after each kill. The number of kills.
    template <typename Prepare, typename Work>
    static int kill_at_every_step(Prepare prepare, Work work) {
        int killed = 0;
        int changes = 0;
        for (bool midway : {false, true}) {
            for (int step = 1; step < (midway ? changes + 1 : 500); ++step) {
                testing::TestMachine machine;
                fill(machine);
                prepare(machine);
                if (::testing::Test::HasFatalFailure()) return killed;
                std::string where = std::string(midway ? "halfway through change " : "before change ") + std::to_string(step);
                if (run_killed(machine, step, midway, work) == Outcome::Finished) {
                    if (midway) continue;  // that change is no copy
                    changes = step - 1;
                    break;
                }
                ++killed;
                recover_interrupted_migration(machine.platform());
                expect_settled(machine, where);
                round_trip(machine, where);
                if (::testing::Test::HasFatalFailure()) return killed;
            }
        }
        return killed;
    }
};

void no_preparation(testing::TestMachine&) {}

void move_once(testing::TestMachine& machine) {
    auto moved = move_folder(machine.platform(), kSource, "D:", {});
    ASSERT_TRUE(moved.ok()) << moved.error().text();
}

TEST_F(CrashRecovery, AMoveKilledAtAnyStepIsUndoneOrFinished) {
    auto work = [](platform::Platform& platform) { (void)move_folder(platform, kSource, "D:", {}); };
    int kills = kill_at_every_step(no_preparation, work);
    RecordProperty("kills", kills);
    EXPECT_GT(kills, 20);
}

TEST_F(CrashRecovery, ARestoreKilledAtAnyStepIsUndoneOrFinished) {
    auto work = [](platform::Platform& platform) { (void)restore_folder(platform, kSource, {}); };
    int kills = kill_at_every_step(move_once, work);
    RecordProperty("kills", kills);
    EXPECT_GT(kills, 20);
}

// The page lists the folders: a move cut off between the rename and the junction is undone
// first, so the folder is listed in its place.
TEST_F(CrashRecovery, ListingTheCandidatesPutsTheFolderBack) {
    testing::TestMachine machine;
    fill(machine);
    // Killed just before the junction is made: the folder is only at its .orvik-old name.
    pid_t child = ::fork();
    if (child == 0) {
        testing::ObservedFileSystem fs(machine.fs(), [](testing::FsOp op, std::string_view, std::string_view) {
            if (op == testing::FsOp::CreateJunction) ::raise(SIGKILL);
        });
        platform::Platform platform = machine.platform_with(fs);
        (void)move_folder(platform, kSource, "D:", {});
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    bool killed = WIFSIGNALED(status);
    ASSERT_TRUE(killed);
    ASSERT_FALSE(machine.exists(kSource));
    ASSERT_TRUE(machine.exists(std::string(kSource) + ".orvik-old"));

    bridge::Pools pools;
    testing::RecordingHost host;
    app::AppState state;
    app::App app{machine.platform(), host, state, pools};
    auto table = app::make_command_table();
    auto listed = testing::call_command(table, app, "mig_candidates");
    ASSERT_TRUE(listed.ok()) << listed.error();
    expect_settled(machine, "after mig_candidates");
    EXPECT_FALSE(moved(machine));
}

// Without the note (a run of an older version, say), a retry still clears what a copy cut off
// left behind, and only that.
TEST_F(CrashRecovery, ARetryClearsAPartialCopyOfItsOwn) {
    testing::TestMachine machine;
    fill(machine);
    machine.add_file(winpath::join(kPhotosTarget, "a.jpg"), "alpha");
    machine.add_file(winpath::join(kPhotosTarget, "trip\\b.raw"), std::string(1000, 'b'));  // cut off
    auto moved = move_folder(machine.platform(), kSource, "D:", {});
    ASSERT_TRUE(moved.ok()) << moved.error().text();
    expect_whole(machine, "moved over a partial copy");

    // A copy back cut off in the same way.
    machine.add_file(std::string(kSource) + ".orvik-restore\\z.doc", std::string(100, 'z'));
    auto restored = restore_folder(machine.platform(), kSource, {});
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    expect_whole(machine, "restored over a partial copy");

    // A file the folder does not have, or other bytes, are not ours: the target stays.
    for (const auto& [name, bytes] : {std::pair{"mine.txt", "only here"}, std::pair{"a.jpg", "ALPHA"}}) {
        testing::TestMachine other;
        fill(other);
        other.add_file(winpath::join(kPhotosTarget, name), bytes);
        auto refused = move_folder(other.platform(), kSource, "D:", {});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text(), std::string("target_exists:") + kPhotosTarget);
        EXPECT_EQ(other.read(winpath::join(kPhotosTarget, name)), bytes);
    }
}

}  // namespace
}  // namespace orvik::mig
