// Start-up marks for measuring where a start's time goes: with ORVIK_STARTUP_TRACE set, each
// mark prints "startup: <ms since the first mark> <what>" to standard error; otherwise nothing.
#pragma once

namespace orvik::util {

void startup_mark(const char* what);

}  // namespace orvik::util
