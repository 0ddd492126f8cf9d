// The user's settings record, persisted as settings.json in the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "util/result.h"

namespace orvik::settings {

struct WidgetPos {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WidgetPos&) const = default;
};

struct Settings {
    std::string language;
    std::string close_action = "tray";
    bool launch_startup = false;
    bool auto_update = true;
    uint64_t dup_min_size = 1048576;
    bool network_widget = false;
    std::optional<WidgetPos> widget_pos;
    uint64_t migrate_min_size = 209715200;

    bool operator==(const Settings&) const = default;
};

// Writes settings.json in the data folder.
Status write_settings(platform::Platform& platform, const Settings& settings);

}  // namespace orvik::settings
