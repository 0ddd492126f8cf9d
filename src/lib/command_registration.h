// Each subsystem binds its own commands into the table.
#pragma once

#include "lib/commands.h"

namespace orvik::lib {
void register_quick_commands(CommandTable& table);
void register_window_commands(CommandTable& table);
}
namespace orvik::settings {
void register_commands(lib::CommandTable& table);
}
namespace orvik::winupdate {
void register_commands(lib::CommandTable& table);
}
namespace orvik::cleaner {
void register_commands(lib::CommandTable& table);
}
namespace orvik::winapp2 {
void register_commands(lib::CommandTable& table);
}
namespace orvik::dup {
void register_commands(lib::CommandTable& table);
}
namespace orvik::mig {
void register_commands(lib::CommandTable& table);
}
namespace orvik::system {
void register_commands(lib::CommandTable& table);
}
