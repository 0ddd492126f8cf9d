#include "util/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvik::util {

void startup_mark(const char* what) {
    static const bool enabled = std::getenv("ORVIK_STARTUP_TRACE") != nullptr;
    if (!enabled) return;
    static const auto first = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
#ifdef _WIN32
    // The first mark also says how long the process existed before it: loading and the DLLs.
    static bool first_mark = true;
    if (std::exchange(first_mark, false)) {
        FILETIME created, exited, kernel, user, now;
        GetSystemTimeAsFileTime(&now);
        if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
            auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
            std::fprintf(stderr, "startup: %7.1f ms process created\n", -static_cast<double>(ticks(now) - ticks(created)) / 1e4);
        }
    }
#endif
    std::fprintf(stderr, "startup: %7.1f ms %s\n", ms, what);
    std::fflush(stderr);
}

}  // namespace orvik::util
