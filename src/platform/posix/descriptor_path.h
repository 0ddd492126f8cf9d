// A host path that leads to an open file or folder through its descriptor ("/proc/self/fd/N"),
// for calls that take paths only.
#pragma once

#include <string>

namespace orvik::platform::posix {

inline std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace orvik::platform::posix
