#include "platform/platform.h"

// FIXME: the Win32 implementations.
