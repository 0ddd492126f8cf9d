// The application handle: everything a command, window handler or background thread reaches.
#pragma once

#include "app/app_state.h"
#include "host/host.h"
#include "bridge/tasks.h"
#include "platform/platform.h"

namespace orvik::app {

struct App {
    platform::Platform& platform;
    host::Host& host;
    AppState& state;
    bridge::Pools& pools;
};

}  // namespace orvik::app
