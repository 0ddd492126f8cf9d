#include "platform/win32/win32_util.h"

#include <tlhelp32.h>
#include <psapi.h>
#include <powrprof.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_util.h"
#include "util/text.h"

namespace orvik::platform::win32 {

std::string quote_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are escapes: double them, then escape the quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes before the closing quote are doubled so that it stays a quote.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_argument(program);
    for (const auto& arg : args) {
        line.push_back(' ');
        line += quote_argument(arg);
    }
    return line;
}

namespace {

std::wstring system_directory() {
    wchar_t buffer[MAX_PATH + 1];
    UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {};
    return std::wstring(buffer, length);
}

// Reads a pipe to its end.
std::string drain(HANDLE pipe) {
    std::string bytes;
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

// Inheritable handles handed to exactly one child: the attribute list keeps a child from
// inheriting the pipes of another run_hidden started at the same moment on another thread,
// which would hold that pipe open and stall its reader until the wrong child ends.
class HandleList {
public:
    explicit HandleList(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        m_list = list;
    }
    ~HandleList() {
        if (m_list) DeleteProcThreadAttributeList(m_list);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::vector<char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

class Win32ProcessRunner final : public ProcessRunner {
public:
    RunOutput run_hidden(std::string_view program, const std::vector<std::string>& args) override {
        return run(program, args, std::nullopt);
    }

    RunOutput run_hidden_for(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit) override {
        return run(program, args, limit);
    }

    WorkingSetTrim trim_working_sets() override {
        WorkingSetTrim trim;
        UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot.valid()) return trim;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        // Each process's own drop, read just before and just after its trim: the machine's free
        // memory also moves with everything else that runs meanwhile.
        auto working_set = [](HANDLE process) -> std::optional<uint64_t> {
            PROCESS_MEMORY_COUNTERS counters{};
            counters.cb = sizeof(counters);
            if (!K32GetProcessMemoryInfo(process, &counters, sizeof(counters))) return std::nullopt;
            return static_cast<uint64_t>(counters.WorkingSetSize);
        };
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
            // The idle and system processes, and protected ones, cannot be opened: passed over.
            HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_SET_QUOTA, FALSE,
                                         entry.th32ProcessID);
            if (!process) continue;
            auto before = working_set(process);
            if (K32EmptyWorkingSet(process)) {
                ++trim.processes;
                auto after = working_set(process);
                if (before && after && *before > *after) trim.released += *before - *after;
            }
            CloseHandle(process);
        }
        return trim;
    }

    bool suspend(bool hibernate) override {
        // Without the shutdown privilege enabled in the token the call fails quietly.
        HANDLE raw_token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw_token)) {
            UniqueHandle token(raw_token);
            TOKEN_PRIVILEGES privileges{};
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
                AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
        }
        return SetSuspendState(hibernate ? TRUE : FALSE, FALSE, FALSE) != FALSE;
    }

    RunOutput run(std::string_view program, const std::vector<std::string>& args,
                  std::optional<std::chrono::milliseconds> limit) {
        if (!is_known_system_tool(program)) return {};
        std::wstring folder = system_directory();
        if (folder.empty()) return {};
        std::wstring application = folder + L"\\" + wide(program) + L".exe";
        std::wstring line = wide(command_line(narrow(application), args));

        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
        if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return {};
        UniqueHandle stdout_read(out_read), stdout_write(out_write);
        if (!CreatePipe(&err_read, &err_write, &inherit, 0)) return {};
        UniqueHandle stderr_read(err_read), stderr_write(err_write);
        SetHandleInformation(stdout_read.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(stderr_read.get(), HANDLE_FLAG_INHERIT, 0);
        UniqueHandle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            OPEN_EXISTING, 0, nullptr));
        if (!null_input.valid()) return {};

        HandleList handles({null_input.get(), stdout_write.get(), stderr_write.get()});
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = null_input.get();
        startup.StartupInfo.hStdOutput = stdout_write.get();
        startup.StartupInfo.hStdError = stderr_write.get();
        DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
        if (handles.get()) {
            startup.lpAttributeList = handles.get();
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                            &startup.StartupInfo, &process))
            return {};
        UniqueHandle process_handle(process.hProcess);
        CloseHandle(process.hThread);
        // Only the child may hold the write ends now, so the reads end when it does.
        stdout_write.reset();
        stderr_write.reset();
        null_input.reset();

        // Both pipes are read at once: a tool that fills one while the other is read never stalls.
        std::string output;
        std::thread error_reader([&] { drain(stderr_read.get()); });
        std::thread output_reader([&] { output = drain(stdout_read.get()); });
        DWORD wait = limit ? static_cast<DWORD>(std::min<int64_t>(limit->count(), 0x7FFFFFFE)) : INFINITE;
        DWORD waited = WaitForSingleObject(process_handle.get(), wait);
        if (waited == WAIT_TIMEOUT) {
            // Past its time: the tool is ended, and its pipes close with it.
            TerminateProcess(process_handle.get(), 1);
            WaitForSingleObject(process_handle.get(), 5000);
        }
        output_reader.join();
        error_reader.join();
        if (waited != WAIT_OBJECT_0) return {};

        RunOutput result;
        DWORD exit_code = 1;
        if (!GetExitCodeProcess(process_handle.get(), &exit_code)) return {};
        result.ok = exit_code == 0;
        result.out = text::sanitize_utf8(output);
        return result;
    }

    Status register_task(std::string_view name, std::string_view xml) override {
        return register_task_definition(name, xml);
    }

    bool spawn_detached(std::string_view program_path, const std::vector<std::string>& args) override {
        std::wstring line = wide(command_line(program_path, args));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        // The program resolves the way the system searches when no folder is given ("explorer.exe").
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

    std::optional<uint32_t> current_session() override {
        DWORD session = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
        return static_cast<uint32_t>(session);
    }
};

}  // namespace

std::unique_ptr<ProcessRunner> make_process_runner() { return std::make_unique<Win32ProcessRunner>(); }

}  // namespace orvik::platform::win32
