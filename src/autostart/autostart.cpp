#include "autostart/autostart.h"

#include <cstdio>

#include "updater/version.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::autostart {
namespace {

constexpr std::string_view kTimeLimitLine = "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr std::string_view kProgramKey = "SOFTWARE\\OrvikCleaner";
constexpr std::string_view kCopyVersionValue = "SignInCopyVersion";

// Whether the two readers give the same bytes.
bool same_content(platform::FileReader& first, platform::FileReader& second) {
    std::string x(1 << 16, '\0');
    std::string y(1 << 16, '\0');
    for (;;) {
        auto got = first.read(x.data(), x.size());
        if (!got.ok()) return false;
        size_t filled = 0;
        while (filled < *got) {
            auto more = second.read(y.data() + filled, *got - filled);
            if (!more.ok() || *more == 0) return false;
            filled += *more;
        }
        if (x.compare(0, *got, y, 0, *got) != 0) return false;
        if (*got == 0) {
            auto rest = second.read(y.data(), 1);
            return rest.ok() && *rest == 0;
        }
    }
}

Result<std::string> read_all(platform::FileReader& reader) {
    std::string bytes;
    std::string chunk(1 << 16, '\0');
    for (;;) {
        size_t got = TRY(reader.read(chunk.data(), chunk.size()));
        if (got == 0) return bytes;
        bytes.append(chunk, 0, got);
    }
}

// This program's own file: the handle held since the start, else (a platform that keeps none)
// the file at `exe`.
Result<std::unique_ptr<platform::FileReader>> open_program(platform::Platform& platform, std::string_view exe) {
    auto own = platform.env.open_own_image();
    if (own.ok() || !own.error().is(ErrorCode::Unsupported)) return own;
    return platform.fs.open_regular_file(exe);
}

std::optional<std::string> copy_path(platform::Env& env) {
    auto folder = protected_folder(env);
    if (!folder) return std::nullopt;
    return winpath::join(*folder, kCopyName);
}

bool same_path(std::string_view a, std::string_view b) {
    return winpath::comparison_key(winpath::canonical(a)) == winpath::comparison_key(winpath::canonical(b));
}

// The program a task definition runs: its <Command>, unescaped, without surrounding quotes.
std::optional<std::string> task_command(std::string_view xml) {
    constexpr std::string_view open = "<Command>";
    size_t start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    size_t end = xml.find("</Command>", start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string command(text::trim(xml.substr(start, end - start)));
    replace_all(command, "&quot;", "\"");
    replace_all(command, "&apos;", "'");
    replace_all(command, "&lt;", "<");
    replace_all(command, "&gt;", ">");
    replace_all(command, "&amp;", "&");
    if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
        command = command.substr(1, command.size() - 2);
    return command;
}

// The text of the first <UserId> after `after` in a task definition; none without one.
std::optional<std::string> user_id_after(std::string_view xml, std::string_view after) {
    size_t at = xml.find(after);
    if (at == std::string_view::npos) return std::nullopt;
    constexpr std::string_view open = "<UserId>";
    size_t start = xml.find(open, at);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    size_t end = xml.find("</UserId>", start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text::trim(xml.substr(start, end - start)));
}

// Whether the principal of a task definition is the user our task is made for: by SID (the
// form Windows exports), DOMAIN\name, or the name alone.
bool principal_is_user(platform::Env& env, std::string_view xml) {
    auto principal = user_id_after(xml, "<Principals>");
    if (!principal || principal->empty()) return false;
    std::string key = text::unicode_lower(*principal);
    auto session = env.session_user();
    if (session && !session->sid.empty() && key == text::unicode_lower(session->sid)) return true;
    auto account = autostart_user_id(env);
    if (!account) return false;
    std::string own = text::unicode_lower(*account);
    if (key == own) return true;
    size_t slash = own.rfind('\\');
    return principal->find('\\') == std::string::npos && slash != std::string::npos && key == own.substr(slash + 1);
}

platform::RunOutput delete_task(platform::Platform& platform, std::string_view name) {
    return platform.runner.run_hidden("schtasks", {"/Delete", "/TN", std::string(name), "/F"});
}

bool task_exists(platform::Platform& platform, std::string_view name) {
    return platform.runner.run_hidden("schtasks", {"/Query", "/TN", std::string(name)}).ok;
}

// Whether the task of the name every user shared before is there and this user's.
bool legacy_task_is_users(platform::Platform& platform) {
    auto query = platform.runner.run_hidden("schtasks", {"/Query", "/TN", std::string(kTaskName), "/XML"});
    return query.ok && principal_is_user(platform.env, query.out);
}

// Whether a task of ours, any user's, is in the scheduler's root: "Orvik Cleaner" or
// "Orvik Cleaner (...)". A list that cannot be read counts as one.
bool any_task_left(platform::Platform& platform) {
    auto list = platform.runner.run_hidden("schtasks", {"/Query", "/FO", "CSV", "/NH"});
    if (!list.ok) return true;
    for (std::string_view line : text::split(list.out, '\n')) {
        line = text::trim(line);
        if (line.empty() || line.front() != '"') continue;
        size_t close = line.find('"', 1);
        if (close == std::string_view::npos) continue;
        std::string_view name = line.substr(1, close - 1);
        if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
        if (text::iequals_ascii(name, kTaskName)) return true;
        std::string prefix = std::string(kTaskName) + " (";
        if (text::istarts_with_ascii(name, prefix) && name.back() == ')') return true;
    }
    return false;
}

// Whether only administrators can change the file open as `file`; what cannot be told counts as not.
bool changed_by_admins_only(platform::FileReader& file) {
    auto only_admins = file.admin_only();
    return only_admins.ok() && *only_admins;
}

// The plain file at `path` (a link there is refused), judged through its own handle.
bool regular_file_for_admins_only(platform::FileSystem& fs, const std::string& path) {
    auto file = fs.open_regular_file(path);
    return file.ok() && changed_by_admins_only(**file);
}

// The protected folder is usable: missing (it is made for administrators alone), or a real
// folder only administrators can change. What cannot be told counts as not.
bool folder_trusted(platform::FileSystem& fs, const std::string& folder) {
    auto st = fs.stat(folder);
    if (!st.ok()) return st.error().is(ErrorCode::NotFound);
    auto only_admins = fs.admin_only_folder(folder);
    return only_admins.ok() && *only_admins;
}

// A copy of ours: made by this program, which records its version with it.
bool copy_recorded(platform::Platform& platform) {
    return platform.registry
        .value(platform::RegRoot::LocalMachine, kProgramKey, kCopyVersionValue, platform::RegView::Native64)
        .ok();
}

// The task name of the session user already asked for (the question can reach a domain controller).
std::optional<std::string> task_name_of(const std::optional<platform::SessionUser>& session) {
    if (!session || session->sid.empty()) return std::nullopt;
    return std::string(kTaskName) + " (" + session->sid + ")";
}

}  // namespace

std::optional<std::string> task_name(platform::Env& env) { return task_name_of(env.session_user()); }

std::string_view blocker_code(Blocker blocker) {
    switch (blocker) {
    case Blocker::OtherAccount: return "otherAccount";
    case Blocker::UnknownUser: return "unknownUser";
    case Blocker::UnsafeFolder: return "unsafeFolder";
    case Blocker::CannotProtect: return "cannotProtect";
    }
    return "";
}

std::optional<Blocker> sign_in_blocker(platform::Platform& platform) {
    auto session = platform.env.session_user();
    // Another account that cannot be told to be an administrator counts as a standard user.
    if (session && session->other_account && session->administrator != true) return Blocker::OtherAccount;
    if (!task_name_of(session)) return Blocker::UnknownUser;
    if (auto folder = protected_folder(platform.env); folder && !folder_trusted(platform.fs, *folder))
        return Blocker::UnsafeFolder;
    return std::nullopt;
}

std::optional<std::string> protected_folder(platform::Env& env) {
    auto program_files = env.known_folder(platform::KnownFolder::ProgramFiles);
    if (!program_files || !winpath::is_absolute(*program_files)) return std::nullopt;
    return winpath::join(winpath::canonical(*program_files), kProtectedFolderName);
}

bool in_protected_folder(platform::Env& env, std::string_view program) {
    auto folder = protected_folder(env);
    if (!folder || !winpath::is_absolute(program)) return false;
    std::string parent = winpath::parent(winpath::canonical(program));
    return winpath::comparison_key(parent) == winpath::comparison_key(*folder);
}

Result<std::string> protected_program(platform::Platform& platform, std::string_view exe, std::string_view version,
                                      std::optional<Blocker>* refused) {
    auto folder = protected_folder(platform.env);
    if (!folder) return Error::from_code(ErrorCode::NotFound, "the Program Files folder");
    platform::FileSystem& fs = platform.fs;
    auto unsafe = [&] { return Error(ErrorCode::AccessDenied, "others may change " + *folder); };
    // Taken back, or never made: the switch has to say so, as nothing is left to show it.
    auto unprotected = [&](const std::string& what) {
        if (refused) *refused = Blocker::CannotProtect;
        return Error(ErrorCode::AccessDenied, what + " could not be left to administrators alone");
    };
    // Made by something else with looser permissions, any user could replace what the task runs.
    if (!folder_trusted(fs, *folder)) return unsafe();
    if (in_protected_folder(platform.env, exe)) return std::string(exe);
    // Its owner by default may be the administrator's own account, whose unelevated programs
    // could then open it to themselves; one that does not come out for administrators alone is
    // removed again. One that appeared meanwhile is judged as one found there.
    if (!platform::exists(fs, *folder)) {
        auto made = fs.create_admin_folder(*folder);
        bool appeared = !made.ok() && made.error().is(ErrorCode::AlreadyExists);
        if (appeared && !folder_trusted(fs, *folder)) return unsafe();
        if (!appeared && !(made.ok() && *made)) return unprotected(*folder);
    }
    std::string copy = winpath::join(*folder, kCopyName);
    auto source = TRY(open_program(platform, exe));
    if (platform::exists(fs, copy)) {
        // A copy left open to others (made by an earlier version, say) is written again.
        auto existing = fs.open_regular_file(copy);
        if (existing.ok() && changed_by_admins_only(**existing) && same_content(*source, **existing)) return copy;
        source = TRY(open_program(platform, exe));
    }
    auto bytes = TRY(read_all(*source));
    std::string fresh = copy + ".new";
    (void)fs.remove_file(fresh);  // left by a copy that was cut short
    // Written with permissions of its own: a rename keeps them, and the folder's would give the
    // default owner full control.
    Status made = fs.write_admin_file(fresh, bytes);
    // Read-only, hidden or system bits would only get in the next refresh's way.
    if (made.ok()) made = fs.set_attributes(fresh, platform::attr::kArchive);
    if (made.ok()) made = fs.rename(fresh, copy, platform::Replace::Yes);
    if (!made.ok()) {
        (void)fs.remove_file(fresh);
        return made.error();
    }
    // Checked where the task finds it, before anything refers to it. No one but administrators
    // can change the folder, so the name still leads to the file checked when it goes.
    if (!regular_file_for_admins_only(fs, copy)) {
        (void)fs.remove_file(copy);
        return unprotected(copy);
    }
    (void)platform.registry.set_value(platform::RegRoot::LocalMachine, kProgramKey,
                                      platform::RegValue::string(std::string(kCopyVersionValue), version),
                                      platform::RegView::Native64);
    return copy;
}

void remove_protected_copy(platform::Platform& platform) {
    auto folder = protected_folder(platform.env);
    if (!folder || in_protected_folder(platform.env, platform.env.exe_path()) || any_task_left(platform)) return;
    std::string copy = winpath::join(*folder, kCopyName);
    Status removed = platform.fs.remove_file(copy);
    (void)platform.fs.remove_file(copy + ".new");
    // A copy that stays is still ours: the next start of another file tries again.
    if (removed.ok() || removed.error().is(ErrorCode::NotFound))
        (void)platform.registry.delete_value(platform::RegRoot::LocalMachine, kProgramKey, kCopyVersionValue,
                                             platform::RegView::Native64);
    (void)platform.fs.remove_directory(*folder);  // only when nothing else is left in it
}

std::string xml_escape(std::string_view input) {
    std::string out(input);
    replace_all(out, "&", "&amp;");
    replace_all(out, "<", "&lt;");
    replace_all(out, ">", "&gt;");
    replace_all(out, "\"", "&quot;");
    return out;
}

std::optional<std::string> autostart_user_id(platform::Env& env) {
    if (auto session = env.session_user(); session && !session->account.empty()) return session->account;
    auto user = env.get("USERNAME");
    if (!user || user->empty()) return std::nullopt;
    auto domain = env.get("USERDOMAIN");
    if (!domain || domain->empty()) return *user;
    return *domain + "\\" + *user;
}

std::string autostart_task_xml(std::string_view user_id, std::string_view exe) {
    std::string user = xml_escape(user_id);
    std::string command = xml_escape(exe);
    std::string xml;
    auto line = [&xml](int level, std::string_view content) {
        xml.append(static_cast<size_t>(level) * 2, ' ');
        xml.append(content);
        xml.push_back('\n');
    };
    auto element = [&line](int level, std::string_view name, std::string_view content) {
        line(level, "<" + std::string(name) + ">" + std::string(content) + "</" + std::string(name) + ">");
    };
    line(0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    line(0, "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">");
    line(1, "<RegistrationInfo>");
    element(2, "Description", "Starts Orvik Cleaner when you sign in.");
    line(1, "</RegistrationInfo>");
    line(1, "<Triggers>");
    line(2, "<LogonTrigger>");
    element(3, "Enabled", "true");
    element(3, "UserId", user);
    line(2, "</LogonTrigger>");
    line(1, "</Triggers>");
    line(1, "<Principals>");
    line(2, "<Principal id=\"Author\">");
    element(3, "UserId", user);
    element(3, "LogonType", "InteractiveToken");
    element(3, "RunLevel", "HighestAvailable");
    line(2, "</Principal>");
    line(1, "</Principals>");
    line(1, "<Settings>");
    element(2, "MultipleInstancesPolicy", "IgnoreNew");
    element(2, "DisallowStartIfOnBatteries", "false");
    element(2, "StopIfGoingOnBatteries", "false");
    element(2, "AllowHardTerminate", "true");
    element(2, "StartWhenAvailable", "false");
    element(2, "RunOnlyIfNetworkAvailable", "false");
    element(2, "AllowStartOnDemand", "true");
    element(2, "Enabled", "true");
    element(2, "Hidden", "false");
    element(2, "RunOnlyIfIdle", "false");
    element(2, "WakeToRun", "false");
    line(2, kTimeLimitLine);
    element(2, "Priority", "4");
    line(1, "</Settings>");
    line(1, "<Actions Context=\"Author\">");
    line(2, "<Exec>");
    element(3, "Command", command);
    element(3, "Arguments", "--autostart");
    line(2, "</Exec>");
    line(1, "</Actions>");
    line(0, "</Task>");
    return xml;
}

bool create_autostart_task(platform::Platform& platform, std::string_view exe_path, std::string_view version,
                           std::optional<Blocker>* refused) {
    auto own_name = task_name(platform.env);
    if (!own_name || sign_in_blocker(platform)) return false;
    const std::string& name = *own_name;
    // The task runs with the highest privileges at every sign-in: a file the user can change
    // would let any of the user's programs run elevated without a prompt.
    auto program = protected_program(platform, exe_path, version, refused);
    if (!program.ok()) return false;
    const std::string& exe = *program;
    // The definition goes to the Task Scheduler as text. A definition file in the user's data
    // folder could be swapped by any process of the user before the elevated registration reads
    // it, and the task runs with the highest privileges at every sign-in.
    auto user = autostart_user_id(platform.env);
    if (user && platform.runner.register_task(name, autostart_task_xml(*user, exe)).ok()) return true;
    // The command line registers the task for this process's own user: with another account's
    // elevation, not the user who is signed in.
    if (auto session = platform.env.session_user(); session && session->other_account)
        std::fprintf(stderr, "orvik-cleaner: the sign-in task could not be registered for %s; it starts the program "
                             "for this administrator account instead\n",
                     session->account.c_str());
    std::string command = "\"" + std::string(exe) + "\" --autostart";
    return platform.runner
        .run_hidden("schtasks", {"/Create", "/TN", name, "/TR", command, "/SC", "ONLOGON", "/RL", "HIGHEST", "/F"})
        .ok;
}

bool autostart_task_exists(platform::Platform& platform) {
    auto name = task_name(platform.env);
    return (name && task_exists(platform, *name)) || legacy_task_is_users(platform);
}

bool set_launch_at_sign_in(platform::Platform& platform, bool wanted, std::string_view version,
                           std::optional<Blocker>* refused) {
    auto name = task_name(platform.env);
    bool exists = name && task_exists(platform, *name);
    bool legacy = legacy_task_is_users(platform);
    if (wanted) {
        if (!exists && !create_autostart_task(platform, platform.env.exe_path(), version, refused)) return legacy;
        if (legacy) (void)delete_task(platform, kTaskName);
        return true;
    }
    // The copy stays while a task may run it.
    if (exists && !delete_task(platform, *name).ok && task_exists(platform, *name)) return true;
    if (legacy && !delete_task(platform, kTaskName).ok && legacy_task_is_users(platform)) return true;
    remove_protected_copy(platform);
    return false;
}

void repair_autostart_task(platform::Platform& platform, std::string_view version) {
    std::string exe = platform.env.exe_path();
    if (exe.empty()) return;
    auto name = task_name(platform.env);
    // The shared-name task of an earlier version, this user's: the user's own from now on.
    if (name && legacy_task_is_users(platform) &&
        (task_exists(platform, *name) || create_autostart_task(platform, exe, version)))
        (void)delete_task(platform, kTaskName);
    platform::RunOutput query;
    if (name) query = platform.runner.run_hidden("schtasks", {"/Query", "/TN", *name, "/XML"});
    if (!query.ok) {
        // Turned off in the running copy, which could not remove itself.
        if (!in_protected_folder(platform.env, exe) && copy_recorded(platform)) remove_protected_copy(platform);
        return;
    }
    auto command = task_command(query.out);
    if (!command) return;
    if (!in_protected_folder(platform.env, *command)) {
        (void)create_autostart_task(platform, exe, version);
        return;
    }
    // A newer program started from elsewhere: the task should run it from now on.
    auto copy = copy_path(platform.env);
    if (copy && same_path(*command, *copy) && !in_protected_folder(platform.env, exe)) {
        auto recorded = platform.registry.value(platform::RegRoot::LocalMachine, kProgramKey, kCopyVersionValue,
                                                platform::RegView::Native64);
        // A copy without a readable version was made before versions were recorded.
        bool newer = !recorded.ok() || updater::compare_versions(version, recorded->text()).value_or(1) > 0;
        if (newer) (void)protected_program(platform, exe, version);
    }
    if (query.out.find(kTimeLimitLine) != std::string::npos) return;
    // Only a task that runs this executable is ours to upgrade.
    if (text::unicode_lower(*command) != text::unicode_lower(exe)) return;
    (void)create_autostart_task(platform, exe, version);
}

bool TaskPresence::get(platform::Platform& platform) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto now = platform.clock.monotonic();
    if (!m_exists || now - m_asked >= kFreshness) {
        m_exists = autostart_task_exists(platform);
        m_asked = now;
    }
    return *m_exists;
}

void TaskPresence::set(platform::Platform& platform, bool exists) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_exists = exists;
    m_asked = platform.clock.monotonic();
}

void TaskPresence::tried(std::optional<Blocker> refused) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_refused = refused;
}

std::optional<Blocker> TaskPresence::blocker(platform::Platform& platform) {
    if (auto now = sign_in_blocker(platform)) return now;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_refused;
}

}  // namespace orvik::autostart
