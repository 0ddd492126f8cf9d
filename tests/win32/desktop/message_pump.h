// Runs the test thread's window messages while it waits.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace orvik::host::webview2 {

// Runs this thread's messages until `done` holds or `ms` have passed.
inline bool pump_until(const std::function<bool()>& done, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
    return true;
}

}  // namespace orvik::host::webview2
