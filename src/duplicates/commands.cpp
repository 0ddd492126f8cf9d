#include "lib/command_registration.h"

namespace orvik::dup {

void register_commands(lib::CommandTable& table) { (void)table; }

}  // namespace orvik::dup
