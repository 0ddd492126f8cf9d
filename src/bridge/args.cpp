#include "bridge/args.h"

#include <limits>
#include <sstream>

namespace orvik::bridge {

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

void throw_invalid_type(const Json& value, std::string_view expected) {
    throw TypeMismatch("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

void throw_invalid_value(const Json& value, std::string_view expected) {
    throw TypeMismatch("invalid value: " + describe_json_value(value) + ", expected " + std::string(expected));
}

std::string ArgDecoder<std::string>::decode(const Json& value) {
    if (!value.is_string()) throw_invalid_type(value, "a string");
    return value.get<std::string>();
}

bool ArgDecoder<bool>::decode(const Json& value) {
    if (!value.is_boolean()) throw_invalid_type(value, "a boolean");
    return value.get<bool>();
}

uint64_t ArgDecoder<uint64_t>::decode(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) throw_invalid_value(value, "u64");  // negative
    throw_invalid_type(value, "u64");
}

int32_t ArgDecoder<int32_t>::decode(const Json& value) {
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw_invalid_value(value, "i32");
        return static_cast<int32_t>(v);
    }
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw_invalid_value(value, "i32");
        return static_cast<int32_t>(v);
    }
    throw_invalid_type(value, "i32");
}

std::vector<std::string> ArgDecoder<std::vector<std::string>>::decode(const Json& value) {
    if (!value.is_array()) throw_invalid_type(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(ArgDecoder<std::string>::decode(element));
    return out;
}

const Json* CallArgs::find(std::string_view key) const {
    if (!m_args.is_object()) return nullptr;
    auto it = m_args.find(std::string(key));
    return it == m_args.end() ? nullptr : &*it;
}

std::string CallArgs::rejection(std::string_view key, const std::string& description) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + description;
}

}  // namespace orvik::bridge
