// The "$I" record the shell keeps beside each item of a drive's Recycle Bin ("$I<id>" describes
// "$R<id>"): the item's original path and size.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shell.h"

namespace orvik::platform {

// Version 1 holds the path in a fixed 260-character field, version 2 after its length; anything
// else (a short or unknown record) gives none.
std::optional<RecycledItem> parse_recycle_record(std::string_view bytes);

}  // namespace orvik::platform
