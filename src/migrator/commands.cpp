#include "lib/command_registration.h"

namespace orvik::mig {

void register_commands(lib::CommandTable& table) { (void)table; }

}  // namespace orvik::mig
