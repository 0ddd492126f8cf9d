#include "platform/platform.h"

// FIXME: the simulated Windows machine.
