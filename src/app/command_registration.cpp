#include "app/command_registration.h"

namespace orvik::app {

bridge::CommandTable make_command_table() {
    bridge::CommandTable table;
    register_quick_commands(table);
    register_window_commands(table);
    settings::register_commands(table);
    winupdate::register_commands(table);
    cleaner::register_commands(table);
    winapp2::register_commands(table);
    dup::register_commands(table);
    mig::register_commands(table);
    system::register_commands(table);
    optimizer::register_commands(table);
    speedtest::register_commands(table);
    power::register_commands(table);
    return table;
}

}  // namespace orvik::app
