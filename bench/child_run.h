// Runs a program as a child and measures it: elapsed, processor time and its own peak memory.
//
// wait4's ru_maxrss is no measure of a child's peak: on exec Linux keeps the high-water mark of
// the memory the process had before (the forking parent's, with fork and with vfork alike), so
// a small child of a large bench reads as large as the bench. The peak here is instead the
// child's own VmHWM, the high-water mark of the memory of the program it finally runs, read
// from /proc at its exit: the child is traced (PTRACE_TRACEME) only to stop it there, at exec
// and at exit, and runs untouched otherwise.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace orvik::bench {

struct ChildRun {
    double seconds = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    long peak_kib = 0;  // the child's own high-water mark; 0 when it could not be read
    int status = -1;    // exit status, -1 when it did not exit normally
    double cpu_seconds() const { return user_seconds + system_seconds; }
};

// A field of /proc/PID/status in KiB ("VmHWM"), 0 when missing.
inline long proc_status_kib(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

// Runs argv (argv[0] looked up in PATH) with standard output and error to the given files and
// waits for it. Wrappers that exec the program (taskset) are followed: the peak is the last
// program's.
inline ChildRun run_child_measured(const std::vector<std::string>& argv, const std::string& out_file,
                                   const std::string& err_file = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        int out = ::open(out_file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        int err = ::open(err_file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    bool options_set = false;
    while (::wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        const int event = status >> 16;
        int deliver = 0;
        if (!options_set && WSTOPSIG(status) == SIGTRAP && event == 0) {
            // The first exec: from here on, execs and the exit stop as events.
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                     reinterpret_cast<void*>(PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            options_set = true;
        } else if (event == PTRACE_EVENT_EXIT) {
            // Still with its memory: the last moment the program's own peak can be read.
            run.peak_kib = proc_status_kib(pid, "VmHWM");
        } else if (event == 0) {
            deliver = WSTOPSIG(status);  // a signal for the program: pass it on
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.user_seconds = secs(usage.ru_utime);
    run.system_seconds = secs(usage.ru_stime);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.peak_kib == 0) std::fprintf(stderr, "%s: its own peak memory could not be read\n", args[0]);
    return run;
}

}  // namespace orvik::bench
