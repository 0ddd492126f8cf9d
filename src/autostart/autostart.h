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

// Every user's task is named "Orvik Cleaner (<user's SID>)" in the scheduler's root; earlier
// versions named the one task of every user "Orvik Cleaner".
inline constexpr std::string_view kTaskName = "Orvik Cleaner";
// The protected folder's name under Program Files, and the name of the copy made in it.
inline constexpr std::string_view kProtectedFolderName = "Orvik Cleaner";
inline constexpr std::string_view kCopyName = "orvik-cleaner.exe";

// The task of the user it is made for (autostart_user_id): kTaskName and the session user's SID
// in brackets; none where the SID cannot be told (no task is made then: the shared name would
// be any user's).
std::optional<std::string> task_name(platform::Env& env);

// Why no task can be made now.
enum class Blocker {
    // A standard user elevated with an administrator's password: a task for the signed-in user
    // would start the program with that user's token, which cannot run a program that needs
    // administrator rights (ERROR_ELEVATION_REQUIRED). Also when the signed-in user is another
    // account whose rights cannot be told.
    OtherAccount,
    // The signed-in user's SID cannot be told, so the task cannot be named for that user.
    UnknownUser,
    // The protected folder exists and accounts other than the administrators may change it or
    // what is made in it, or it is not a real folder (a link or other reparse point).
    UnsafeFolder,
    // The folder made now, or the copy written in it, did not come out for administrators alone
    // (and was taken back), or the folder could not be made: the system did not let the program
    // protect them. Known only from the try (see TaskPresence).
    CannotProtect,
};
// "otherAccount", "unknownUser", "unsafeFolder", "cannotProtect": the interface's names.
std::string_view blocker_code(Blocker blocker);
std::optional<Blocker> sign_in_blocker(platform::Platform& platform);

// %ProgramFiles%\Orvik Cleaner; none when the system names no Program Files folder.
std::optional<std::string> protected_folder(platform::Env& env);
// Whether `program` lies directly in the protected folder. Everything else counts as a place the
// user may change, Program Files' other folders and the Windows folder included (some of their
// subfolders are open to every user, such as Windows\Temp).
bool in_protected_folder(platform::Env& env, std::string_view program);
// The file the task should run for `exe`: `exe` itself when it is in the protected folder, else
// its copy there, made now or replaced when it differs from `exe` or others could change it. The
// copy is written under a temporary name in that folder, with permissions of its own that leave
// it to administrators (FileSystem::write_admin_file), and then renamed over the old one, so
// the task never sees a half-written file; in place it is checked through its own handle
// (FileReader::admin_only) before its version is recorded, and removed when it fails. A copy
// found there is reused only when it passes the same check. The bytes come from the file this
// program started from, read through the handle held since its start (Env::open_own_image),
// never from `exe`'s path, which the user's programs may have pointed at another file
// meanwhile; only where no such handle exists is the path read. `version` is recorded with the
// copy (HKLM\SOFTWARE\OrvikCleaner, SignInCopyVersion). A folder that exists already is used only
// when only administrators can change it (FileSystem::admin_only_folder): it is never repaired,
// since a file put in it, or a handle to it opened, while it was open to others would outlast
// the repair. A folder made now is made owned by Administrators (FileSystem::create_admin_folder)
// and checked the same way; one that fails is removed again. `refused`, where given, receives
// Blocker::CannotProtect when the folder or the copy could not be protected, a reason nothing
// left on disk tells afterwards.
Result<std::string> protected_program(platform::Platform& platform, std::string_view exe, std::string_view version,
                                      std::optional<Blocker>* refused = nullptr);
// Removes the protected copy, a temporary one left beside it and the protected folder when that
// is then empty, unless this program is running from that folder or a sign-in task of ours,
// any user's, remains (or the list of tasks cannot be read). The recorded version goes only
// once the copy is gone, so that a later start still knows the copy for ours.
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
// when the protected copy cannot be (`refused` as protected_program's), or while sign_in_blocker
// names a reason.
bool create_autostart_task(platform::Platform& platform, std::string_view exe, std::string_view version,
                           std::optional<Blocker>* refused = nullptr);
// Whether this user's task exists now: its own, or the shared-name task of an earlier version
// when that one is this user's (asks the Task Scheduler: schtasks processes).
bool autostart_task_exists(platform::Platform& platform);
// Turns launching at sign-in on or off, decided against whether the task exists (a crash while
// turning it on, or a restored settings file, leaves the stored setting saying otherwise). On
// replaces this user's task of the old shared name by the user's own; off deletes both and
// removes the protected copy (remove_protected_copy). Gives whether a task exists after;
// `refused` as create_autostart_task's.
bool set_launch_at_sign_in(platform::Platform& platform, bool wanted, std::string_view version,
                           std::optional<Blocker>* refused = nullptr);
// At start: re-creates the task on this executable's protected copy when the task runs a file
// outside the protected folder (a task made before copies were made: any process of the user
// could replace that file), or when it runs this executable without the unlimited run time (the
// command-line fallback's form). When the task runs the protected copy and this program, started
// from another file, is a newer version than the one recorded with the copy, the copy is made
// again from this program; an older or the same version leaves it. A task of the old shared name
// that is this user's is replaced by the user's own. With no task, a start of another file than
// the copy removes a copy of ours (its version recorded) when no user's task remains: the copy
// cannot remove itself when the setting is turned off in it. Touches nothing else. The caller
// loads the rules first.
void repair_autostart_task(platform::Platform& platform, std::string_view version);

// Whether the task exists, as last asked: read requests (the settings page) ask the Task
// Scheduler at most once per kFreshness; our own changes set it. Also why the last try to turn
// it on was refused.
class TaskPresence {
public:
    static constexpr std::chrono::seconds kFreshness{30};
    bool get(platform::Platform& platform);
    void set(platform::Platform& platform, bool exists);
    // How the last try to turn the switch on came out: the reason it gave that the machine no
    // longer shows (set_launch_at_sign_in's `refused`), none when it gave none.
    void tried(std::optional<Blocker> refused);
    // Why the switch stays off: sign_in_blocker now, else the last try's reason.
    std::optional<Blocker> blocker(platform::Platform& platform);

private:
    std::mutex m_lock;
    std::optional<bool> m_exists;
    std::chrono::steady_clock::time_point m_asked;
    std::optional<Blocker> m_refused;
};

}  // namespace orvik::autostart
