#include "autostart/autostart.h"

#include "util/text.h"
#include "util/winpath.h"

namespace orvik::autostart {
namespace {

constexpr std::string_view kTimeLimitLine = "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Whether the two files hold the same bytes.
bool same_content(platform::FileSystem& fs, std::string_view a, std::string_view b) {
    auto first = fs.open_read(a);
    auto second = fs.open_read(b);
    if (!first.ok() || !second.ok()) return false;
    std::string x(1 << 16, '\0');
    std::string y(1 << 16, '\0');
    for (;;) {
        auto got = (*first)->read(x.data(), x.size());
        if (!got.ok()) return false;
        size_t filled = 0;
        while (filled < *got) {
            auto more = (*second)->read(y.data() + filled, *got - filled);
            if (!more.ok() || *more == 0) return false;
            filled += *more;
        }
        if (x.compare(0, *got, y, 0, *got) != 0) return false;
        if (*got == 0) {
            auto rest = (*second)->read(y.data(), 1);
            return rest.ok() && *rest == 0;
        }
    }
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

}  // namespace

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

Result<std::string> protected_program(platform::Platform& platform, std::string_view exe) {
    if (in_protected_folder(platform.env, exe)) return std::string(exe);
    auto folder = protected_folder(platform.env);
    if (!folder) return Error::from_code(ErrorCode::NotFound, "the Program Files folder");
    platform::FileSystem& fs = platform.fs;
    TRY_STATUS(platform::create_directories(fs, *folder));
    // A link in its place could lead to a folder the user can change.
    if (!platform::is_directory(fs, *folder)) return Error::from_code(ErrorCode::InvalidArgument, *folder);
    std::string copy = winpath::join(*folder, kCopyName);
    if (platform::exists(fs, copy) && same_content(fs, exe, copy)) return copy;
    std::string fresh = copy + ".new";
    (void)fs.remove_file(fresh);  // left by a copy that was cut short
    Status made = fs.copy_file(exe, fresh);
    // Read-only, hidden or system bits from the original would only get in the next refresh's way.
    if (made.ok()) made = fs.set_attributes(fresh, platform::attr::kArchive);
    if (made.ok()) made = fs.rename(fresh, copy, platform::Replace::Yes);
    if (!made.ok()) {
        (void)fs.remove_file(fresh);
        return made.error();
    }
    return copy;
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

bool create_autostart_task(platform::Platform& platform, std::string_view exe_path) {
    const std::string name(kTaskName);
    // The task runs with the highest privileges at every sign-in: a file the user can change
    // would let any of the user's programs run elevated without a prompt.
    auto program = protected_program(platform, exe_path);
    if (!program.ok()) return false;
    const std::string& exe = *program;
    // The definition goes to the Task Scheduler as text. A definition file in the user's data
    // folder could be swapped by any process of the user before the elevated registration reads
    // it, and the task runs with the highest privileges at every sign-in.
    if (auto user = autostart_user_id(platform.env))
        if (platform.runner.register_task(name, autostart_task_xml(*user, exe)).ok()) return true;
    std::string command = "\"" + std::string(exe) + "\" --autostart";
    return platform.runner
        .run_hidden("schtasks", {"/Create", "/TN", name, "/TR", command, "/SC", "ONLOGON", "/RL", "HIGHEST", "/F"})
        .ok;
}

void repair_autostart_task(platform::Platform& platform) {
    std::string exe = platform.env.exe_path();
    auto query = platform.runner.run_hidden("schtasks", {"/Query", "/TN", std::string(kTaskName), "/XML"});
    if (!query.ok || exe.empty()) return;
    auto command = task_command(query.out);
    if (!command) return;
    if (!in_protected_folder(platform.env, *command)) {
        (void)create_autostart_task(platform, exe);
        return;
    }
    if (query.out.find(kTimeLimitLine) != std::string::npos) return;
    // Only a task that runs this executable is ours to upgrade.
    if (text::unicode_lower(*command) != text::unicode_lower(exe)) return;
    (void)create_autostart_task(platform, exe);
}

}  // namespace orvik::autostart
