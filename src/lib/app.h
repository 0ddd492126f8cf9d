// The application handle: everything a command, window handler or background thread reaches.
#pragma once

#include "host/host.h"
#include "lib/app_state.h"
#include "lib/tasks.h"
#include "platform/platform.h"

namespace orvik::lib {

struct App {
    platform::Platform& platform;
    host::Host& host;
    AppState& state;
    Pools& pools;
};

}  // namespace orvik::lib
