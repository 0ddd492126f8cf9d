// The bytes of an embedded asset as served: decompressed when stored compressed.
#pragma once

#include <optional>
#include <string>

#include "config/assets.h"

namespace orvik::host {

// None when the stored bytes do not decompress.
std::optional<std::string> asset_bytes(const config::Asset& asset);

}  // namespace orvik::host
