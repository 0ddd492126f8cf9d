// Strict decoding of standard Base64 (with padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvik::util {

// None when the text is not canonical padded Base64 of the standard alphabet.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvik::util
