// The one application state record: created at start-up, reached by every command.
// Each changing member has its own lock; no code holds two of them at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "autostart/autostart.h"
#include "cleaner/records.h"
#include "duplicates/snapshot.h"
#include "platform/sampler.h"
#include "settings/settings.h"

namespace orvik::app {

// One live sample for the Overview page and the widget.
struct LiveStats {
    float cpu = 0;          // percent
    uint64_t ram_used = 0;  // bytes
    uint64_t ram_total = 0;
    uint64_t down = 0;      // bytes per second
    uint64_t up = 0;
};

struct LiveState {
    std::optional<LiveStats> sample;
    platform::CpuTimes cpu_reading;
    std::chrono::steady_clock::time_point sampled_at;
    std::vector<platform::NetworkCounters> networks;
};

template <typename T>
struct Guarded {
    std::mutex lock;
    T value{};
};

struct AppState {
    Guarded<LiveState> live;
    Guarded<std::vector<dup::ScannedGroup>> dup_groups;
    Guarded<bool> tray_widget_checked;  // the tray menu's widget check item
    Guarded<settings::Settings> settings;
    autostart::TaskPresence autostart_task;  // the sign-in task, as last asked
    Guarded<std::map<std::string, cleaner::ItemResult>> junk_results;
    Guarded<std::map<std::string, cleaner::ItemResult>> privacy_results;

    std::atomic<uint64_t> junk_generation{0};
    std::atomic<uint64_t> privacy_generation{0};
    std::atomic<uint64_t> dup_generation{0};
    std::atomic<bool> junk_cancelled{false};
    std::atomic<bool> privacy_cancelled{false};
    std::atomic<bool> dup_cancelled{false};
};

// A copy of the settings, taken under their lock.
settings::Settings settings_snapshot(AppState& state);

}  // namespace orvik::app
