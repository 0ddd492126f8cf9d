// The setup step's plain threads: the rules pre-load followed by the sign-in task's upkeep, and
// the usage ping.
#pragma once

#include "config/configuration.h"
#include "platform/platform.h"

namespace orvik::app {

// Starts both threads; they live as long as the process.
void start_background_work(platform::Platform& platform, const config::Configuration& configuration);

}  // namespace orvik::app
