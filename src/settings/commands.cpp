#include "lib/command_registration.h"

namespace orvik::settings {

void register_commands(lib::CommandTable& table) { (void)table; }

}  // namespace orvik::settings
