// Decoding of command arguments, with the rejection texts the interface expects:
//   invalid args `key` for command `name`: <description>
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace orvik::bridge {

// Thrown by a decoder for a value of the wrong type or range; carries the reader's account.
class TypeMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown for an argument that cannot be used; carries the whole rejection text.
class ArgumentRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the JSON reader names an unexpected value: "integer `5`", "string \"x\"", "null", ...
std::string describe_json_value(const Json& value);
[[noreturn]] void throw_invalid_type(const Json& value, std::string_view expected);
[[noreturn]] void throw_invalid_value(const Json& value, std::string_view expected);

// Converts one JSON value; specialise for records (Settings, DupOptions).
template <typename T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
    static std::string decode(const Json& value);
};
template <>
struct ArgDecoder<bool> {
    static bool decode(const Json& value);
};
template <>
struct ArgDecoder<uint64_t> {
    static uint64_t decode(const Json& value);
};
template <>
struct ArgDecoder<int32_t> {
    static int32_t decode(const Json& value);
};
template <>
struct ArgDecoder<std::vector<std::string>> {
    static std::vector<std::string> decode(const Json& value);
};

class CallArgs {
public:
    CallArgs(const Json& args, std::string_view command) : m_args(args), m_command(command) {}

    // The argument under `key`, or ArgumentRejected with the missing-key or mismatch text.
    template <typename T>
    T get(std::string_view key) const {
        const Json* value = find(key);
        if (!value) throw ArgumentRejected(rejection(key, "command " + std::string(m_command) +
                                                              " missing required key " + std::string(key)));
        try {
            return ArgDecoder<T>::decode(*value);
        } catch (const TypeMismatch& mismatch) {
            throw ArgumentRejected(rejection(key, mismatch.what()));
        }
    }

    std::string_view command() const { return m_command; }

private:
    const Json* find(std::string_view key) const;
    std::string rejection(std::string_view key, const std::string& description) const;

    const Json& m_args;
    std::string_view m_command;
};

}  // namespace orvik::bridge
