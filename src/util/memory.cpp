#include "util/memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvik::memory {

// Two arenas: the threads that allocate at once are few (the work spread over every core
// allocates little per item), and each more arena can keep a scan's peak.
constexpr int kArenas = 2;

void limit_arenas() {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, kArenas);
#endif
}

void return_freed() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace orvik::memory
