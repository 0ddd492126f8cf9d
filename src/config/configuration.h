// The program's configuration, built once at start-up on a thread of its own.
#pragma once

#include <string>

#include "util/result.h"

namespace orvik::config {

struct Configuration {
    std::string content_security_policy;  // sent with every page the hosts serve
};

Result<Configuration> build_configuration();

}  // namespace orvik::config
