// System tools, emulated against the simulated machine: no host program is ever started.
// Effects go to state.json (services, tasks, pending shutdown, processes, flushes, cleared logs);
// registry changes go to the registry; every run is logged in the machine's memory.
#include <algorithm>
#include <cctype>
#include <map>

#include "platform/posix/services_posix.h"
#include "platform/reg_file.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::platform::posix {
namespace {

constexpr size_t kRunLogLimit = 500;

RunOutput fail(std::string out = {}) { return RunOutput{false, std::move(out)}; }
RunOutput success(std::string out = {}) { return RunOutput{true, std::move(out)}; }

bool is(std::string_view a, std::string_view b) { return text::iequals_ascii(a, b); }

std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The entry of `table` (an object) whose key equals `name` ignoring case; created when absent.
Json& entry_ignoring_case(Json& table, std::string_view name) {
    if (!table.is_object()) table = Json::object();
    for (auto& [key, value] : table.items())
        if (text::iequals_ascii(key, name)) return value;
    return table[std::string(name)];
}

const Json* find_ignoring_case(const Json& table, std::string_view name) {
    if (!table.is_object()) return nullptr;
    for (auto& [key, value] : table.items())
        if (text::iequals_ascii(key, name)) return &value;
    return nullptr;
}

std::string service_block(std::string_view name, int state, std::string_view state_name) {
    return "\r\nSERVICE_NAME: " + std::string(name) + " \r\n        TYPE               : 20  WIN32_SHARE_PROCESS  \r\n" +
           "        STATE              : " + std::to_string(state) + "  " + std::string(state_name) + " \r\n" +
           "        WIN32_EXIT_CODE    : 0  (0x0)\r\n        SERVICE_EXIT_CODE  : 0  (0x0)\r\n" +
           "        CHECKPOINT         : 0x0\r\n        WAIT_HINT          : 0x0\r\n";
}

std::string sc_error(std::string_view call, int code, std::string_view text) {
    return "[SC] " + std::string(call) + " FAILED " + std::to_string(code) + ":\r\n\r\n" + std::string(text) + "\r\n\r\n";
}

// schtasks options: those that take a value, and switches.
struct TaskArgs {
    std::map<std::string, std::string> values;  // upper-case option -> value
    std::vector<std::string> switches;          // upper-case
    bool valid = true;
};

TaskArgs parse_task_args(const std::vector<std::string>& args, bool xml_takes_value) {
    static constexpr std::string_view kWithValue[] = {"/TN", "/TR", "/SC", "/RL", "/RU", "/RP", "/ST", "/SD",
                                                      "/ED", "/MO", "/D",  "/M",  "/ET", "/DU", "/DELAY", "/FO", "/S",
                                                      "/U",  "/P",  "/I"};
    TaskArgs parsed;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string option = text::ascii_upper(args[i]);
        bool takes_value = option == "/XML" ? xml_takes_value
                                            : std::any_of(std::begin(kWithValue), std::end(kWithValue),
                                                          [&](std::string_view o) { return o == option; });
        if (takes_value) {
            if (i + 1 >= args.size()) {
                parsed.valid = false;
                break;
            }
            parsed.values[option] = args[++i];
        } else if (!option.empty() && option[0] == '/') {
            parsed.switches.push_back(option);
            // "/XML ONE" of a query
            if (option == "/XML" && i + 1 < args.size() && is(args[i + 1], "ONE")) ++i;
        } else {
            parsed.valid = false;
        }
    }
    return parsed;
}

bool has_switch(const TaskArgs& a, std::string_view s) {
    return std::find(a.switches.begin(), a.switches.end(), s) != a.switches.end();
}

std::string task_key(std::string_view name) {
    while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    return std::string(name);
}

std::string decode_text_file(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text::utf8_from_utf16(units);
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return text::sanitize_utf8(bytes);
}

// The definition a task made from a command line exports, with the defaults of schtasks.
std::string command_line_task_xml(std::string_view name, std::string_view command, std::string_view schedule,
                                  std::string_view run_level, std::string_view user) {
    std::string program(command), arguments;
    if (!program.empty() && program.front() == '"') {
        size_t close = program.find('"', 1);
        if (close != std::string::npos) {
            arguments = std::string(text::trim(std::string_view(program).substr(close + 1)));
            program = program.substr(1, close - 1);
        }
    } else if (size_t space = program.find(' '); space != std::string::npos) {
        arguments = program.substr(space + 1);
        program.resize(space);
    }
    std::string trigger = is(schedule, "ONLOGON") ? "LogonTrigger" : "TimeTrigger";
    std::string level = is(run_level, "HIGHEST") ? "HighestAvailable" : "LeastPrivilege";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
                      "  <RegistrationInfo>\r\n"
                      "    <URI>\\" + xml_escape(name) + "</URI>\r\n"
                      "  </RegistrationInfo>\r\n"
                      "  <Triggers>\r\n"
                      "    <" + trigger + ">\r\n"
                      "      <Enabled>true</Enabled>\r\n"
                      "    </" + trigger + ">\r\n"
                      "  </Triggers>\r\n"
                      "  <Principals>\r\n"
                      "    <Principal id=\"Author\">\r\n"
                      "      <UserId>" + xml_escape(user) + "</UserId>\r\n"
                      "      <LogonType>InteractiveToken</LogonType>\r\n"
                      "      <RunLevel>" + level + "</RunLevel>\r\n"
                      "    </Principal>\r\n"
                      "  </Principals>\r\n"
                      "  <Settings>\r\n"
                      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
                      "    <DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>\r\n"
                      "    <StopIfGoingOnBatteries>true</StopIfGoingOnBatteries>\r\n"
                      "    <AllowHardTerminate>true</AllowHardTerminate>\r\n"
                      "    <StartWhenAvailable>false</StartWhenAvailable>\r\n"
                      "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n"
                      "    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
                      "    <Enabled>true</Enabled>\r\n"
                      "    <Hidden>false</Hidden>\r\n"
                      "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\r\n"
                      "    <WakeToRun>false</WakeToRun>\r\n"
                      "    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>\r\n"
                      "    <Priority>7</Priority>\r\n"
                      "  </Settings>\r\n"
                      "  <Actions Context=\"Author\">\r\n"
                      "    <Exec>\r\n"
                      "      <Command>" + xml_escape(program) + "</Command>\r\n";
    if (!arguments.empty()) xml += "      <Arguments>" + xml_escape(arguments) + "</Arguments>\r\n";
    xml += "    </Exec>\r\n"
           "  </Actions>\r\n"
           "</Task>\r\n";
    return xml;
}

}  // namespace

RunOutput PosixProcessRunner::run_hidden(std::string_view program, const std::vector<std::string>& args) {
    std::string tool = text::ascii_lower(program);
    if (text::iends_with_ascii(tool, ".exe")) tool.resize(tool.size() - 4);
    std::lock_guard<std::mutex> guard(m_lock);
    RunOutput output;
    if (is_known_system_tool(tool) && !args.empty()) {
        std::string line = tool;
        for (const auto& a : args) line += " " + a;
        output = injected_failure(line) ? fail() : run_tool(tool, args);
    }
    m_machine.log_run({{"program", tool}, {"args", args}, {"ok", output.ok}});
    return output;
}

RunOutput PosixProcessRunner::run_tool(const std::string& tool, const std::vector<std::string>& args) {
    if (tool == "sc") return sc(args);
    if (tool == "reg") return reg(args);
    if (tool == "schtasks") return schtasks(args);
    if (tool == "shutdown") return shutdown(args);
    if (tool == "taskkill") return taskkill(args);
    if (tool == "wevtutil") return wevtutil(args);
    if (tool == "ipconfig") {
        if (args.size() == 1 && is(args[0], "/flushdns")) {
            m_machine.update_state([](Json& state) { state["dns_flushes"] = state.value("dns_flushes", 0) + 1; });
            return success("\r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\r\n");
        }
        return fail();
    }
    return fail();
}

RunOutput PosixProcessRunner::sc(const std::vector<std::string>& args) {
    if (args.size() < 2) return fail();
    const std::string& verb = args[0];
    const std::string& name = args[1];
    std::string key = std::string(kServicesKey) + "\\" + name;
    auto exists = [&] { return m_registry.key_exists(RegRoot::LocalMachine, key, RegView::Native64); };
    auto set_running = [&](bool running) {
        m_machine.update_state([&](Json& state) { entry_ignoring_case(state["services"], name)["running"] = running; });
    };
    static const std::string kMissing = "The specified service does not exist as an installed service.";

    if (is(verb, "config")) {
        if (args.size() != 4 || !is(args[2], "start=")) return fail();
        std::string mode = text::ascii_lower(args[3]);
        std::optional<uint32_t> start;
        std::optional<uint32_t> delayed;
        if (mode == "boot") start = 0;
        else if (mode == "system") start = 1;
        else if (mode == "auto") start = 2, delayed = 0;
        else if (mode == "delayed-auto") start = 2, delayed = 1;
        else if (mode == "demand") start = 3;
        else if (mode == "disabled") start = 4;
        if (!start) return fail();
        if (!exists()) return fail(sc_error("OpenService", 1060, kMissing));
        if (!m_registry.set_value(RegRoot::LocalMachine, key, RegValue::dword_value("Start", *start), RegView::Native64).ok())
            return fail(sc_error("ChangeServiceConfig", 5, "Access is denied."));
        if (delayed)
            (void)m_registry.set_value(RegRoot::LocalMachine, key, RegValue::dword_value("DelayedAutostart", *delayed),
                                       RegView::Native64);
        return success("[SC] ChangeServiceConfig SUCCESS\r\n");
    }
    if (args.size() != 2) return fail();
    if (!exists()) return fail(sc_error("OpenService", 1060, kMissing));
    bool running = service_running(m_machine, name);
    if (is(verb, "start")) {
        auto start = m_registry.value(RegRoot::LocalMachine, key, "Start", RegView::Native64);
        if (start.ok() && start->dword() == 4u)
            return fail(sc_error("StartService", 1058,
                                 "The service cannot be started, either because it is disabled or because it has no "
                                 "enabled devices associated with it."));
        if (running) return fail(sc_error("StartService", 1056, "An instance of the service is already running."));
        set_running(true);
        return success(service_block(name, 2, "START_PENDING"));
    }
    if (is(verb, "stop")) {
        if (!running) return fail(sc_error("ControlService", 1062, "The service has not been started."));
        set_running(false);
        return success(service_block(name, 3, "STOP_PENDING"));
    }
    if (is(verb, "query")) return success(service_block(name, running ? 4 : 1, running ? "RUNNING" : "STOPPED"));
    return fail();
}

RunOutput PosixProcessRunner::reg(const std::vector<std::string>& args) {
    if (args.size() < 3 || !is(args[0], "export")) return fail();
    bool overwrite = false;
    RegView view = RegView::Native64;
    for (size_t i = 3; i < args.size(); ++i) {
        if (is(args[i], "/y")) overwrite = true;
        else if (is(args[i], "/reg:32")) view = RegView::Wow64_32;
        else if (is(args[i], "/reg:64")) view = RegView::Native64;
        else return fail();
    }
    auto text = m_registry.export_text(args[1], view);
    if (!text.ok()) return fail("ERROR: The system was unable to find the specified registry key or value.\r\n");
    if (!overwrite && exists(m_fs, args[2])) return fail();  // reg would ask, and nobody answers
    if (!m_fs.write_file(args[2], regfile::encode_file(*text), Flush::No).ok()) return fail();
    return success("The operation completed successfully.\r\n\r\n");
}

// Injected failures: state.json "failing_tools" holds command-line prefixes.
bool PosixProcessRunner::injected_failure(std::string_view line) {
    Json failing = m_machine.state_value("failing_tools", Json::array());
    for (const auto& prefix : failing)
        if (prefix.is_string() && text::istarts_with_ascii(line, prefix.get<std::string>())) return true;
    return false;
}

// A task stored under its name, replacing one whose name differs only in letter case.
void PosixProcessRunner::store_task(const std::string& name, Json task) {
    m_machine.update_state([&](Json& state) {
        Json& all = state["tasks"];
        if (!all.is_object()) all = Json::object();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (text::iequals_ascii(it.key(), name)) {
                all.erase(it);
                break;
            }
        all[name] = std::move(task);
    });
}

Status PosixProcessRunner::register_task(std::string_view name, std::string_view xml) {
    std::string key = task_key(std::string(name));
    std::lock_guard<std::mutex> guard(m_lock);
    bool refused = key.empty() || xml.find("<Task") == std::string_view::npos || injected_failure("register_task " + key);
    m_machine.update_state([&](Json& state) {
        Json& log = state["registrations"];
        if (!log.is_array()) log = Json::array();
        log.push_back({{"name", key}, {"ok", !refused}});
    });
    if (refused) return Error::from_code(ErrorCode::InvalidArgument, "register_task");
    store_task(key, Json{{"xml", std::string(xml)}});
    return {};
}

RunOutput PosixProcessRunner::schtasks(const std::vector<std::string>& args) {
    if (args.empty()) return fail();
    std::string verb = text::ascii_upper(args[0]);
    TaskArgs a = parse_task_args(args, verb == "/CREATE");
    if (!a.valid) return fail();
    static const std::string kNoTask = "ERROR: The system cannot find the file specified.\r\n";
    Json tasks = m_machine.state_value("tasks", Json::object());
    auto name_it = a.values.find("/TN");
    std::string name = name_it == a.values.end() ? std::string() : task_key(name_it->second);
    const Json* existing = name.empty() ? nullptr : find_ignoring_case(tasks, name);

    if (verb == "/CREATE") {
        if (name.empty()) return fail();
        if (existing && !has_switch(a, "/F"))
            return fail("ERROR: Cannot create a file when that file already exists.\r\n");
        Json task = Json::object();
        if (auto xml = a.values.find("/XML"); xml != a.values.end()) {
            auto bytes = m_fs.read_file(xml->second);
            if (!bytes.ok()) return fail(kNoTask);
            std::string definition = decode_text_file(*bytes);
            if (definition.find("<Task") == std::string::npos) return fail("ERROR: The task XML is malformed.\r\n");
            task["xml"] = definition;
        } else {
            auto tr = a.values.find("/TR");
            auto sc = a.values.find("/SC");
            if (tr == a.values.end() || sc == a.values.end()) return fail();
            std::string run_level = a.values.count("/RL") ? a.values["/RL"] : "LIMITED";
            Json env = m_machine.config().value("env", Json::object());
            std::string user = env.value("USERNAME", std::string());
            if (std::string domain = env.value("USERDOMAIN", std::string()); !domain.empty()) user = domain + "\\" + user;
            task["command"] = tr->second;
            task["schedule"] = sc->second;
            task["run_level"] = run_level;
            task["xml"] = command_line_task_xml(name, tr->second, sc->second, run_level, user);
        }
        store_task(name, std::move(task));
        return success("SUCCESS: The scheduled task \"" + name + "\" has successfully been created.\r\n");
    }
    if (verb == "/QUERY") {
        if (!name.empty() && !existing) return fail(kNoTask);
        if (has_switch(a, "/XML")) {
            if (existing) return success(existing->value("xml", std::string()));
            std::string all;
            for (auto& [_, task] : tasks.items()) all += task.value("xml", std::string());
            return success(all);
        }
        auto format = a.values.find("/FO");
        if (format != a.values.end() && is(format->second, "CSV")) {
            // One line a task, its name with its folder: "\name","Next Run Time","Status".
            std::string out = has_switch(a, "/NH") ? "" : "\"TaskName\",\"Next Run Time\",\"Status\"\r\n";
            for (auto& [key, task] : tasks.items())
                if (name.empty() || text::iequals_ascii(key, name)) out += "\"\\" + key + "\",\"N/A\",\"Ready\"\r\n";
            return success(out);
        }
        std::string out = "\r\nFolder: \\\r\nTaskName                                 Next Run Time          Status         \r\n"
                          "======================================== ====================== ===============\r\n";
        for (auto& [key, task] : tasks.items()) {
            if (!name.empty() && !text::iequals_ascii(key, name)) continue;
            std::string row = key;
            row.resize(std::max<size_t>(row.size(), 41), ' ');
            out += row + "N/A                    Ready          \r\n";
        }
        return success(out);
    }
    if (verb == "/DELETE") {
        if (name.empty()) return fail();
        if (!existing) return fail(kNoTask);
        if (!has_switch(a, "/F")) return fail();  // it would ask, and nobody answers
        m_machine.update_state([&](Json& state) {
            Json& all = state["tasks"];
            for (auto it = all.begin(); it != all.end(); ++it)
                if (text::iequals_ascii(it.key(), name)) {
                    all.erase(it);
                    break;
                }
        });
        return success("SUCCESS: The scheduled task \"" + name + "\" was successfully deleted.\r\n");
    }
    return fail();
}

RunOutput PosixProcessRunner::shutdown(const std::vector<std::string>& args) {
    std::string action;
    std::optional<uint64_t> seconds;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string option = text::ascii_lower(args[i]);
        if (option == "/s") action = "shutdown";
        else if (option == "/r") action = "restart";
        else if (option == "/h") action = "hibernate";
        else if (option == "/a") action = "abort";
        else if (option == "/f" || option == "/hybrid") continue;
        else if (option == "/t" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), ::isdigit)) return fail();
            seconds = std::stoull(value);
            if (*seconds > 315360000) return fail();
        } else if ((option == "/c" || option == "/d") && i + 1 < args.size()) {
            ++i;
        } else {
            return fail();
        }
    }
    Json pending = m_machine.state_value("shutdown", Json());
    bool is_pending = pending.is_object();
    if (action == "abort") {
        if (!is_pending)
            return fail("Unable to abort the system shutdown because no shutdown was in progress.(1116)\r\n");
        m_machine.update_state([](Json& state) { state["shutdown"] = nullptr; });
        return success();
    }
    if (action == "hibernate") {
        m_machine.update_state([](Json& state) { state["hibernations"] = state.value("hibernations", 0) + 1; });
        return success();
    }
    if (action.empty()) return fail();
    if (is_pending) return fail("A system shutdown has already been scheduled.(1190)\r\n");
    uint64_t delay = seconds.value_or(30);
    int64_t now = m_clock.unix_ms();
    m_machine.update_state([&](Json& state) {
        state["shutdown"] = {{"action", action},
                             {"seconds", delay},
                             {"requested_ms", now},
                             {"due_ms", now + static_cast<int64_t>(delay) * 1000}};
    });
    return success();
}

// Processes of this session are the image names of "processes"; those of other signed-in users
// are {"image", "session"} records of "other_sessions" (state.json over machine.json).
RunOutput PosixProcessRunner::taskkill(const std::vector<std::string>& args) {
    std::string image;
    std::optional<uint32_t> session;
    for (size_t i = 0; i < args.size(); ++i) {
        if (is(args[i], "/f") || is(args[i], "/t")) continue;
        if (is(args[i], "/im") && i + 1 < args.size()) {
            image = args[++i];
            continue;
        }
        if (is(args[i], "/fi") && i + 1 < args.size()) {
            // The one filter the program uses: "SESSION eq <id>".
            auto words = text::split(args[++i], ' ');
            if (words.size() != 3 || !is(words[0], "SESSION") || !is(words[1], "eq")) return fail();
            uint32_t id = 0;
            for (char c : words[2]) {
                if (c < '0' || c > '9') return fail();
                id = id * 10 + static_cast<uint32_t>(c - '0');
            }
            session = id;
            continue;
        }
        return fail();
    }
    if (image.empty()) return fail();
    uint32_t own_session = current_session().value_or(1);
    std::string out;
    int pid = 4242;
    auto ended = [&](const std::string& name) {
        out += "SUCCESS: The process \"" + name + "\" with PID " + std::to_string(pid++) + " has been terminated.\r\n";
    };
    Json kept = Json::array();
    Json processes = m_machine.state_or_config("processes", Json::array());
    if (!processes.is_array()) processes = Json::array();
    for (const auto& p : processes) {
        if (p.is_string() && text::iequals_ascii(p.get<std::string>(), image) && (!session || *session == own_session))
            ended(p.get<std::string>());
        else
            kept.push_back(p);
    }
    Json others_kept = Json::array();
    Json others = m_machine.state_or_config("other_sessions", Json::array());
    if (!others.is_array()) others = Json::array();
    for (const auto& p : others) {
        std::string name = p.is_object() ? p.value("image", std::string()) : std::string();
        uint32_t id = p.is_object() ? p.value("session", 0u) : 0u;
        if (!name.empty() && text::iequals_ascii(name, image) && (!session || *session == id))
            ended(name);
        else
            others_kept.push_back(p);
    }
    if (out.empty()) return fail("ERROR: The process \"" + image + "\" not found.\r\n");
    m_machine.update_state([&](Json& state) {
        state["processes"] = kept;
        state["other_sessions"] = others_kept;
    });
    return success(out);
}

RunOutput PosixProcessRunner::wevtutil(const std::vector<std::string>& args) {
    Json logs = m_machine.config().value("event_logs", Json::object());
    Json cleared = m_machine.state_value("cleared_logs", Json::array());
    auto is_cleared = [&](std::string_view log) {
        for (const auto& c : cleared)
            if (c.is_string() && text::iequals_ascii(c.get<std::string>(), log)) return true;
        return false;
    };
    std::string verb = text::ascii_lower(args[0]);
    if (verb == "el" || verb == "enum-logs") {
        std::string out;
        for (auto& [name, _] : logs.items()) out += name + "\r\n";
        return success(out);
    }
    if (args.size() < 2) return fail();
    const Json* log = find_ignoring_case(logs, args[1]);
    if (verb == "cl" || verb == "clear-log") {
        if (!log || args.size() != 2)
            return fail("Failed to clear log " + args[1] + ". The specified channel could not be found.\r\n");
        std::string name = args[1];
        m_machine.update_state([&](Json& state) {
            Json& list = state["cleared_logs"];
            if (!list.is_array()) list = Json::array();
            list.push_back(name);
        });
        return success();
    }
    if (verb == "qe" || verb == "query-events") {
        if (!log) return fail("Failed to query log " + args[1] + ". The specified channel could not be found.\r\n");
        std::vector<std::string> events;
        if (!is_cleared(args[1]) && log->is_array())
            for (const auto& e : *log)
                if (e.is_string()) events.push_back(e.get<std::string>());
        size_t count = events.size();
        bool newest_first = false;
        std::string event_id;
        for (size_t i = 2; i < args.size(); ++i) {
            std::string option = text::ascii_lower(args[i]);
            if (option.rfind("/c:", 0) == 0) count = std::strtoull(option.c_str() + 3, nullptr, 10);
            else if (option == "/rd:true") newest_first = true;
            else if (option.rfind("/q:", 0) == 0) {
                size_t at = option.find("eventid=");
                if (at != std::string::npos) {
                    at += 8;
                    while (at < option.size() && std::isdigit(static_cast<unsigned char>(option[at]))) event_id += option[at++];
                }
            }
        }
        if (!event_id.empty())
            std::erase_if(events, [&](const std::string& e) {
                return e.find(">" + event_id + "</EventID>") == std::string::npos;
            });
        if (newest_first) std::reverse(events.begin(), events.end());
        if (events.size() > count) events.resize(count);
        std::string out;
        for (const auto& e : events) out += e;
        return success(out);
    }
    return fail();
}

std::optional<uint32_t> PosixProcessRunner::current_session() {
    Json id = m_machine.config().value("session_id", Json(1));
    if (id.is_number_integer() && id.get<int64_t>() >= 0 && id.get<int64_t>() <= 0xFFFFFFFF)
        return static_cast<uint32_t>(id.get<int64_t>());
    return 1;
}

bool PosixProcessRunner::spawn_detached(std::string_view program_path, const std::vector<std::string>& args) {
    auto st = m_fs.stat(program_path);
    bool started = st.ok() && st->kind == FileKind::File;
    std::string image(winpath::file_name(program_path));
    m_machine.update_state([&](Json& state) {
        Json& spawned = state["spawned"];
        if (!spawned.is_array()) spawned = Json::array();
        spawned.push_back({{"program", std::string(program_path)}, {"args", args}, {"started", started}});
        if (spawned.size() > kRunLogLimit) spawned.erase(spawned.begin());
        if (started) {
            Json processes = state.contains("processes") ? state["processes"]
                                                          : m_machine.config().value("processes", Json::array());
            if (!processes.is_array()) processes = Json::array();
            processes.push_back(image);
            state["processes"] = processes;
        }
    });
    return started;
}

}  // namespace orvik::platform::posix

namespace orvik::platform::posix {

// The emulated tools answer at once, so the limit never applies.
RunOutput PosixProcessRunner::run_hidden_for(std::string_view program, const std::vector<std::string>& args,
                                             std::chrono::milliseconds) {
    return run_hidden(program, args);
}

// The simulated machine's processes are names only: a trim is recorded and releases nothing.
WorkingSetTrim PosixProcessRunner::trim_working_sets() {
    std::lock_guard<std::mutex> guard(m_lock);
    Json processes = m_machine.state_or_config("processes", Json::array());
    size_t count = processes.is_array() ? processes.size() : 0;
    m_machine.update_state([&](Json& state) { state["memory_boosts"] = state.value("memory_boosts", 0) + 1; });
    return {count, 0};
}

// Sleep and hibernation of the simulated machine: recorded in state.json, never the host's.
bool PosixProcessRunner::suspend(bool hibernate) {
    std::lock_guard<std::mutex> guard(m_lock);
    int64_t now = m_clock.unix_ms();
    m_machine.update_state([&](Json& state) {
        Json& list = state["suspends"];
        if (!list.is_array()) list = Json::array();
        list.push_back({{"mode", hibernate ? "hibernate" : "sleep"}, {"at_ms", now}});
    });
    return true;
}

}  // namespace orvik::platform::posix
