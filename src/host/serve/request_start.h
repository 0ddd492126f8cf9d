// What the first bytes of a waiting connection's request show, looked at before it has a slot.
#pragma once

#include <string_view>

#include "host/serve/serve_state.h"
#include "host/serve/slot_choice.h"

namespace orvik::host::serve {

// The same Host and token checks a connection makes, on the head in `bytes` (as far as it has
// come), and whether the whole body has come with it.
RequestStart look_at_request_start(const ServeHost::Impl& host, std::string_view bytes);

}  // namespace orvik::host::serve
