// Bytes from the operating system's random source, for secrets such as the run's token.
#pragma once

#include <cstddef>

namespace orvik::host::serve {

// Fills `size` bytes; the program stops with a message when the source fails, since a token
// that is not random would be no protection.
void fill_system_random(unsigned char* bytes, size_t size);

}  // namespace orvik::host::serve
