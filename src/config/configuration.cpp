#include "config/configuration.h"

namespace orvik::config {

// FIXME: the full configuration (identifier, windows, policy, permissions, updater).
Result<Configuration> build_configuration() { return Configuration{}; }

}  // namespace orvik::config
