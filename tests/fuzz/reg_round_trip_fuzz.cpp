// The registry file's round trip: keys, value names and data made of any bytes are written
// with the shared .reg writer, read back and compared. Whatever the writer keeps must come back
// exactly; what it leaves out must be exactly the names `can_carry_name` refuses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_file.h"
#include "util/text.h"

namespace platform = orvik::platform;
namespace regfile = orvik::platform::regfile;

namespace {

// Reads the input as length-prefixed fields, so every byte value can appear in a name.
struct Input {
    std::string_view rest;
    uint8_t byte() {
        if (rest.empty()) return 0;
        uint8_t b = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::string field() {
        size_t n = std::min<size_t>(byte(), rest.size());
        std::string out(rest.substr(0, n));
        rest.remove_prefix(n);
        return out;
    }
};

std::string utf16_data(std::string_view utf8) {
    std::string out;
    for (char16_t unit : orvik::text::utf16_from_utf8(utf8)) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    out.append(2, '\0');
    return out;
}

bool key_carried(std::string_view key) {
    for (auto part : orvik::text::split(key, '\\'))
        if (!regfile::can_carry_name(part)) return false;
    return true;
}

bool same(const platform::RegValue& a, const platform::RegValue& b) {
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
    static constexpr std::string_view kRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"};
    std::vector<regfile::Block> blocks;
    size_t block_count = in.byte() % 4 + 1;
    for (size_t b = 0; b < block_count; ++b) {
        regfile::Block block;
        block.key = std::string(kRoots[in.byte() % 3]) + "\\" + in.field();
        size_t value_count = in.byte() % 5;
        for (size_t v = 0; v < value_count; ++v) {
            uint8_t kind = in.byte();
            std::string name = in.field();
            std::string bytes = in.field();
            if (kind % 8 == 0)
                block.values.push_back(platform::RegValue::string(name, bytes));  // text of any bytes
            else if (kind % 8 == 1)
                block.values.push_back({name, platform::RegType::Sz, utf16_data(bytes)});
            else
                block.values.push_back({name, static_cast<platform::RegType>(kind % 13), bytes});
        }
        if (in.byte() % 4 == 0) block.deleted_values.push_back(in.field());
        blocks.push_back(std::move(block));
    }

    std::vector<std::string> left_out;
    std::string text = regfile::format_text(blocks, &left_out);
    auto back = regfile::parse(regfile::encode_file(text));
    if (!back) std::abort();

    // What should have come back, and how many entries should have been left out.
    std::vector<regfile::Block> expected;
    size_t omitted = 0;
    for (const auto& block : blocks) {
        if (!key_carried(block.key)) {
            ++omitted;
            continue;
        }
        regfile::Block kept{block.key, false, {}, {}};
        for (const auto& value : block.values) {
            if (regfile::can_carry_name(value.name)) kept.values.push_back(value);
            else ++omitted;
        }
        for (const auto& name : block.deleted_values) {
            if (regfile::can_carry_name(name)) kept.deleted_values.push_back(name);
            else ++omitted;
        }
        expected.push_back(std::move(kept));
    }
    if (left_out.size() != omitted || back->size() != expected.size()) std::abort();
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = (*back)[i];
        const auto& want = expected[i];
        if (got.key != want.key || got.delete_key || got.values.size() != want.values.size() ||
            got.deleted_values != want.deleted_values)
            std::abort();
        for (size_t k = 0; k < want.values.size(); ++k)
            if (!same(got.values[k], want.values[k])) std::abort();
    }
    return 0;
}
