// The C library's allocator, kept from holding on to memory the program no longer uses. On
// glibc every thread that allocates may get an arena of its own, and an arena keeps what was
// freed in it: the blocking pool's threads, taking turns at large scans, would each keep one
// scan's peak. Elsewhere these do nothing.
#pragma once

namespace orvik::memory {

// Caps the allocator's arenas. Call at start-up, before threads start.
void limit_arenas();
// Gives freed memory back to the system (after a large piece of work).
void return_freed();

}  // namespace orvik::memory
