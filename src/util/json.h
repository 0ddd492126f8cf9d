// JSON types: replies keep declared key order; event payloads leave in byte order.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace orvik {

using Json = nlohmann::ordered_json;   // records in replies, files we write
using SortedJson = nlohmann::json;     // event payloads: keys sorted by byte value

// A fraction for JSON: null when not finite.
inline Json fraction_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Parses one JSON value, rejecting an object that names a key twice. The error text says
// what is wrong ("duplicate field `x`", or the reader's account of a syntax error).
Result<Json> parse_json_strict(std::string_view text);

// Parses one JSON value the way our readers need it: an object that names a key twice keeps
// both members in order (find() gives the first), so a record reader can report the repeat;
// containers nested more than `max_depth` deep, a byte-order mark or anything after the value
// (other than white space) are errors. More than `max_values` values (containers, members and
// items all count) stop the parse with kTooManyJsonValues, before they cost their memory.
Result<Json> parse_json_keeping_duplicates(std::string_view text, size_t max_depth = 127,
                                           size_t max_values = static_cast<size_t>(-1));
inline constexpr std::string_view kTooManyJsonValues = "too many values";

// The first key that an object holds twice, or empty.
std::string first_duplicate_key(const Json& object);

// Two-space indented form for the files in the data folder, no trailing line break.
std::string to_pretty_json(const Json& value);

// Compact JSON text of a value, with text that is not UTF-8 replaced (U+FFFD), as replies go out.
std::string to_reply_json(const Json& value);

// Writes compact JSON text piece by piece, for replies too large to build as a tree first.
// Strings are escaped, and text that is not UTF-8 replaced, exactly as to_reply_json does.
class JsonTextWriter {
public:
    explicit JsonTextWriter(std::string& out);
    // Punctuation and keys the caller knows to be plain JSON.
    void raw(std::string_view text) { m_out.append(text); }
    void string(std::string_view value);
    void number(int64_t value) { m_out += std::to_string(value); }
    void number(uint64_t value) { m_out += std::to_string(value); }

private:
    std::string& m_out;
    Json m_scratch;  // one string value, reused so that escaping allocates nothing per call
    nlohmann::detail::serializer<Json> m_serializer;
};

}  // namespace orvik
