// One move, restore or recovery at a time, process-wide.
#pragma once

#include <atomic>

namespace orvik::mig {

inline std::atomic<bool> g_migration_busy{false};

// Takes the flag when it is free and gives it back when it goes out of scope.
class BusyGuard {
public:
    BusyGuard() = default;
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool acquire() {
        bool expected = false;
        m_held = g_migration_busy.compare_exchange_strong(expected, true);
        return m_held;
    }
    ~BusyGuard() {
        if (m_held) g_migration_busy.store(false);
    }

private:
    bool m_held = false;
};

}  // namespace orvik::mig
