#include "platform/registry.h"

#include "util/text.h"

namespace orvik::platform {
namespace {

std::u16string utf16_units(std::string_view data) {
    std::u16string units;
    units.reserve(data.size() / 2);
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                              (static_cast<unsigned char>(data[i + 1]) << 8)));
    return units;
}

std::string utf16le_bytes(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 2 + 2);
    for (char16_t unit : units) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

}  // namespace

std::optional<std::string> registry_text(const RegValue& value) {
    if (!value.is_string()) return std::nullopt;
    std::u16string units = utf16_units(value.data);
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    if (value.type == RegType::MultiSz)
        for (char16_t& unit : units)
            if (unit == u'\0') unit = u'\n';
    return text::utf8_from_utf16(units);
}

std::optional<uint32_t> registry_number(const RegValue& value) {
    if (value.data.size() != 4) return std::nullopt;
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])); };
    if (value.type == RegType::Dword) return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    if (value.type == RegType::DwordBigEndian) return byte(3) | byte(2) << 8 | byte(1) << 16 | byte(0) << 24;
    return std::nullopt;
}

std::string RegValue::text() const {
    if (type == RegType::MultiSz) {
        std::string joined;
        for (const auto& part : strings()) {
            if (!joined.empty()) joined.push_back('\n');
            joined += part;
        }
        return joined;
    }
    if (type != RegType::Sz && type != RegType::ExpandSz) return {};
    std::u16string units = utf16_units(data);
    size_t nul = units.find(u'\0');
    if (nul != std::u16string::npos) units.resize(nul);
    return text::utf8_from_utf16(units);
}

std::vector<std::string> RegValue::strings() const {
    std::vector<std::string> parts;
    if (type != RegType::MultiSz) return parts;
    std::u16string units = utf16_units(data);
    size_t start = 0;
    while (start < units.size()) {
        size_t nul = units.find(u'\0', start);
        if (nul == std::u16string::npos) nul = units.size();
        if (nul == start) break;  // the empty string ends the list
        parts.push_back(text::utf8_from_utf16(std::u16string_view(units).substr(start, nul - start)));
        start = nul + 1;
    }
    return parts;
}

std::optional<uint32_t> RegValue::dword() const {
    if (type != RegType::Dword || data.size() < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

std::optional<uint64_t> RegValue::qword() const {
    if (type != RegType::Qword || data.size() < 8) return std::nullopt;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

RegValue RegValue::string(std::string name, std::string_view value, RegType type) {
    std::string bytes = utf16le_bytes(text::utf16_from_utf8(value));
    bytes.append(2, '\0');
    return RegValue{std::move(name), type, std::move(bytes)};
}

RegValue RegValue::multi_string(std::string name, const std::vector<std::string>& parts) {
    std::string bytes;
    for (const auto& part : parts) {
        bytes += utf16le_bytes(text::utf16_from_utf8(part));
        bytes.append(2, '\0');
    }
    bytes.append(2, '\0');
    return RegValue{std::move(name), RegType::MultiSz, std::move(bytes)};
}

RegValue RegValue::dword_value(std::string name, uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return RegValue{std::move(name), RegType::Dword, std::move(bytes)};
}

RegValue RegValue::qword_value(std::string name, uint64_t value) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return RegValue{std::move(name), RegType::Qword, std::move(bytes)};
}

RegValue RegValue::binary(std::string name, std::string bytes) {
    return RegValue{std::move(name), RegType::Binary, std::move(bytes)};
}

std::string_view root_name(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::Users: return "HKEY_USERS";
    case RegRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    }
    return "";
}

}  // namespace orvik::platform
