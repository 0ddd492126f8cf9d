#include "lib/command_registration.h"

namespace orvik::lib {

void register_quick_commands(lib::CommandTable& table) { (void)table; }

}  // namespace orvik::lib
