// The Windows registry. Vocabulary: a key holds sub-keys and named values; a value has a
// type and raw data; the 64-bit and the 32-bit view (WOW6432Node) are separate trees under
// HKLM\Software. A failed read leaves nothing behind and reports NotFound when the key or
// value is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orvik::platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
enum class RegView { Native64, Wow64_32 };

// REG_* type numbers, kept with their system values.
enum class RegType : uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiSz = 7,
    ResourceList = 8,
    FullResourceDescriptor = 9,
    ResourceRequirementsList = 10,
    Qword = 11,
};

struct RegValue {
    std::string name;  // "" is the key's default value
    RegType type = RegType::None;
    std::string data;  // raw bytes as the system stores them (strings as UTF-16LE with NUL)

    bool is_string() const {
        return type == RegType::Sz || type == RegType::ExpandSz || type == RegType::MultiSz;
    }
    // REG_SZ / REG_EXPAND_SZ text up to the first NUL; the strings of a REG_MULTI_SZ joined
    // with "\n". Empty for other types.
    std::string text() const;
    std::vector<std::string> strings() const;  // REG_MULTI_SZ parts
    std::optional<uint32_t> dword() const;
    std::optional<uint64_t> qword() const;

    static RegValue string(std::string name, std::string_view text, RegType type = RegType::Sz);
    static RegValue multi_string(std::string name, const std::vector<std::string>& strings);
    static RegValue dword_value(std::string name, uint32_t value);
    static RegValue qword_value(std::string name, uint64_t value);
    static RegValue binary(std::string name, std::string bytes);
};

class Registry {
public:
    virtual ~Registry() = default;

    virtual bool key_exists(RegRoot root, std::string_view key, RegView view) = 0;
    // Sub-key names in the system's order.
    virtual Result<std::vector<std::string>> subkeys(RegRoot root, std::string_view key, RegView view) = 0;
    virtual Result<std::vector<RegValue>> values(RegRoot root, std::string_view key, RegView view) = 0;
    virtual Result<RegValue> value(RegRoot root, std::string_view key, std::string_view name, RegView view) = 0;

    virtual Status create_key(RegRoot root, std::string_view key, RegView view) = 0;
    // Creates the key when missing.
    virtual Status set_value(RegRoot root, std::string_view key, const RegValue& value, RegView view) = 0;
    virtual Status delete_value(RegRoot root, std::string_view key, std::string_view name, RegView view) = 0;
    // The key with everything below it.
    virtual Status delete_tree(RegRoot root, std::string_view key, RegView view) = 0;
};

// A value read as text the way settings readers need it: only REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ count; UTF-16LE with U+FFFD for unpaired surrogates (an odd last byte ignored),
// trailing NULs removed, the inner NULs of a multi-string turned into line feeds, environment
// references left as they are. None for any other type.
std::optional<std::string> registry_text(const RegValue& value);
// A number: REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN data of exactly four bytes.
std::optional<uint32_t> registry_number(const RegValue& value);

// "HKEY_CURRENT_USER" style names, for .reg files and messages.
std::string_view root_name(RegRoot root);

}  // namespace orvik::platform
