#include "host/serve/system_random.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace orvik::host::serve {

namespace {

[[noreturn]] void source_failed() {
    std::fputs("orvik-cleaner: the system's random source failed\n", stderr);
    std::abort();
}

}  // namespace

void fill_system_random(unsigned char* bytes, size_t size) {
#ifdef _WIN32
    // BCRYPT_USE_SYSTEM_PREFERRED_RNG: the system's generator, no algorithm handle needed.
    constexpr ULONG kSystemPreferred = 0x00000002;
    if (size > 0xFFFFFFFFu || BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), kSystemPreferred) < 0)
        source_failed();
#else
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            source_failed();
        }
        filled += static_cast<size_t>(got);
    }
#endif
}

}  // namespace orvik::host::serve
