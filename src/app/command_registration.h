// Each subsystem binds its own commands into the table.
#pragma once

#include "app/app.h"
#include "bridge/commands.h"

namespace orvik::app {
// Every subsystem's commands bound into one table.
bridge::CommandTable make_command_table();
void register_quick_commands(bridge::CommandTable& table);
void register_window_commands(bridge::CommandTable& table);
}
namespace orvik::settings {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::winupdate {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::cleaner {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::winapp2 {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::dup {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::mig {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::system {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::optimizer {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::speedtest {
void register_commands(bridge::CommandTable& table);
}
namespace orvik::power {
void register_commands(bridge::CommandTable& table);
}
