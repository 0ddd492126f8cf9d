#pragma once

#include "lib/tasks.h"

namespace orvik::dup::testing {

// One set of pools for every test of the duplicate finder: starting threads per test is slow.
inline lib::Pools& shared_pools() {
    static lib::Pools pools;
    return pools;
}

}  // namespace orvik::dup::testing
