#include "app/command_registration.h"

namespace orvik::app {

void register_quick_commands(bridge::CommandTable& table) { (void)table; }

}  // namespace orvik::app
