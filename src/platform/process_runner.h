// Runs Windows system tools without a console window.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orvik::platform {

struct RunOutput {
    bool ok = false;   // started, waited for, exit code 0
    std::string out;   // standard output, invalid UTF-8 replaced by U+FFFD; stderr is dropped
};

// What a working-set trim did: the processes trimmed and the bytes their working sets dropped.
struct WorkingSetTrim {
    size_t processes = 0;
    uint64_t released = 0;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // `program` is a bare tool name ("sc", "reg", "schtasks", "ipconfig", "shutdown", "taskkill",
    // "wevtutil"). It is run from the System32 folder by absolute path, never looked up through
    // PATH or the current folder. A tool that cannot be started gives ok = false and no text.
    virtual RunOutput run_hidden(std::string_view program, const std::vector<std::string>& args) = 0;
    // Starts a program (by full path) and does not wait for it. False when it cannot start.
    virtual bool spawn_detached(std::string_view program_path, const std::vector<std::string>& args) = 0;
    // Registers, or replaces, the scheduled task `name` from its XML definition through the Task
    // Scheduler's own interface: the definition travels as text, never through a file another
    // process could change first. Runs with the caller's rights and logon of the definition.
    virtual Status register_task(std::string_view name, std::string_view xml) {
        (void)name;
        (void)xml;
        return Error::from_code(ErrorCode::Unsupported, "register_task");
    }
    // The sign-in session this process belongs to (its Terminal Services session id); none when
    // it cannot be told.
    virtual std::optional<uint32_t> current_session() { return std::nullopt; }

    // run_hidden with a time limit: past it the tool is ended and the result has ok = false.
    virtual RunOutput run_hidden_for(std::string_view program, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit) {
        (void)limit;
        return run_hidden(program, args);
    }
    // Asks the system to trim the working set of every process it may open: how many were
    // trimmed and by how many bytes their working sets shrank.
    virtual WorkingSetTrim trim_working_sets() { return {}; }
    // Puts the machine to sleep or into hibernation (no forced suspend, wake events allowed).
    virtual bool suspend(bool hibernate) {
        (void)hibernate;
        return false;
    }
};

// The tools run_hidden accepts.
bool is_known_system_tool(std::string_view program);

}  // namespace orvik::platform
