// UTF-8 / UTF-16 conversion and the small text operations the back end shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::text {

// Invalid sequences become U+FFFD.
std::string utf8_from_utf16(std::u16string_view wide);
// Strict: none when the input holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16_strict(std::u16string_view wide);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf16_from_utf8(std::string_view utf8);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
bool iends_with_ascii(std::string_view text, std::string_view suffix);

// Unicode simple lower-case mapping of one code point (from UnicodeData.txt).
char32_t lower_code_point(char32_t code_point);
// Unicode simple lower case of every code point (invalid bytes kept as U+FFFD).
std::string unicode_lower(std::string_view text);

std::string_view trim(std::string_view text);
// Leading and trailing Unicode White_Space removed (not the byte-order mark).
std::string_view trim_white_space(std::string_view text);
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace orvik::text
