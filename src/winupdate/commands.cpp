#include "lib/command_registration.h"

namespace orvik::winupdate {

void register_commands(lib::CommandTable& table) { (void)table; }

}  // namespace orvik::winupdate
