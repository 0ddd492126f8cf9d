#pragma once

#include "bridge/tasks.h"

namespace orvik::dup::testing {

// One set of pools for every test of the duplicate finder: starting threads per test is slow.
inline bridge::Pools& shared_pools() {
    static bridge::Pools pools;
    return pools;
}

}  // namespace orvik::dup::testing
