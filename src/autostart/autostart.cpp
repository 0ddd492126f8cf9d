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

}  // namespace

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

bool create_autostart_task(platform::Platform& platform, std::string_view exe) {
    const std::string name(kTaskName);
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
    if (query.out.find(kTimeLimitLine) != std::string::npos) return;
    // Only a task that runs this executable is ours to upgrade.
    if (text::unicode_lower(query.out).find(text::unicode_lower(xml_escape(exe))) == std::string::npos) return;
    (void)create_autostart_task(platform, exe);
}

}  // namespace orvik::autostart
