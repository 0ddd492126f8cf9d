#include "util/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvik::util {

void startup_mark(const char* what) {
    static const bool enabled = std::getenv("ORVIK_STARTUP_TRACE") != nullptr;
    if (!enabled) return;
    static const auto first = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    std::fprintf(stderr, "startup: %7.1f ms %s\n", ms, what);
    std::fflush(stderr);
}

}  // namespace orvik::util
