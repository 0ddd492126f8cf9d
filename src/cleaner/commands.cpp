#include "lib/command_registration.h"

namespace orvik::cleaner {

void register_commands(lib::CommandTable& table) { (void)table; }

}  // namespace orvik::cleaner
