// The launch-at-sign-in task: a scheduled task that starts this program with "--autostart" at
// the user's sign-in, with the highest privileges and no run-time limit. It only ever runs a file
// in the protected folder, %ProgramFiles%\Orvik Cleaner, which only administrators can change;
// a program started from anywhere else is copied there first.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvik::autostart {

inline constexpr std::string_view kTaskName = "Orvik Cleaner";
// The protected folder's name under Program Files, and the name of the copy made in it.
inline constexpr std::string_view kProtectedFolderName = "Orvik Cleaner";
inline constexpr std::string_view kCopyName = "orvik-cleaner.exe";

// %ProgramFiles%\Orvik Cleaner; none when the system names no Program Files folder.
std::optional<std::string> protected_folder(platform::Env& env);
// Whether `program` lies directly in the protected folder. Everything else counts as a place the
// user may change, Program Files' other folders and the Windows folder included (some of their
// subfolders are open to every user, such as Windows\Temp).
bool in_protected_folder(platform::Env& env, std::string_view program);
// The file the task should run for `exe`: `exe` itself when it is in the protected folder, else
// its copy there, made now or replaced when it differs from `exe`. The copy is written under a
// temporary name in that folder and then renamed over the old one, so the task never sees a
// half-written file; files made there take the folder's inherited permissions. The bytes come
// from the file this program started from, read through the handle held since its start
// (Env::open_own_image), never from `exe`'s path, which the user's programs may have pointed
// at another file meanwhile; only where no such handle exists is the path read. `version` is
// recorded with the copy (HKLM\SOFTWARE\OrvikCleaner, SignInCopyVersion).
Result<std::string> protected_program(platform::Platform& platform, std::string_view exe,
                                      std::string_view version);
// Removes the protected copy, a temporary one left beside it and the protected folder when that
// is then empty, unless this program is running from that folder.
void remove_protected_copy(platform::Platform& platform);

// "&", "<", ">" and the double quote as XML entities, in that order; apostrophes stay.
std::string xml_escape(std::string_view text);
// The account the task starts the program for: the session's signed-in user (who is not this
// process's user when a standard user elevated with an administrator's password); where that
// user cannot be told, USERDOMAIN\USERNAME, or USERNAME alone without a domain; none without a
// user name.
std::optional<std::string> autostart_user_id(platform::Env& env);
// The task definition as text (LF line ends, a final LF).
std::string autostart_task_xml(std::string_view user_id, std::string_view exe);

// Creates or replaces the task for the program `exe` (on its protected copy, see
// protected_program) from its XML definition, handed to the Task Scheduler as text (no file),
// falling back to a plain schtasks command line. True when a task was created; no task is made
// when the protected copy cannot be.
bool create_autostart_task(platform::Platform& platform, std::string_view exe, std::string_view version);
// Whether the task exists now (asks the Task Scheduler: a schtasks process).
bool autostart_task_exists(platform::Platform& platform);
// Turns launching at sign-in on or off, decided against whether the task exists (a crash while
// turning it on, or a restored settings file, leaves the stored setting saying otherwise). Off
// also removes the protected copy (remove_protected_copy). Gives whether the task exists after.
bool set_launch_at_sign_in(platform::Platform& platform, bool wanted, std::string_view version);
// At start: re-creates the task on this executable's protected copy when the task runs a file
// outside the protected folder (a task made before copies were made: any process of the user
// could replace that file), or when it runs this executable without the unlimited run time (the
// command-line fallback's form). When the task runs the protected copy and this program, started
// from another file, is a newer version than the one recorded with the copy, the copy is made
// again from this program; an older or the same version leaves it. Touches nothing else. The
// caller loads the rules first.
void repair_autostart_task(platform::Platform& platform, std::string_view version);

// Whether the task exists, as last asked: read requests (the settings page) ask the Task
// Scheduler at most once per kFreshness; our own changes set it.
class TaskPresence {
public:
    static constexpr std::chrono::seconds kFreshness{30};
    bool get(platform::Platform& platform);
    void set(platform::Platform& platform, bool exists);

private:
    std::mutex m_lock;
    std::optional<bool> m_exists;
    std::chrono::steady_clock::time_point m_asked;
};

}  // namespace orvik::autostart
