// .reg text: the simulated machine's registry and the cleaner's backups.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_file.h"

namespace regfile = orvik::platform::regfile;

namespace {

// A name holding U+FFFD that the file did not hold stands for text that did not decode: written
// back, the name would have changed.
bool invented_replacement(std::string_view input, const std::vector<regfile::Block>& blocks) {
    constexpr std::string_view kUtf8 = "\xEF\xBF\xBD";
    constexpr std::string_view kUtf16 = std::string_view("\xFD\xFF", 2);
    if (input.find(kUtf8) != std::string_view::npos || input.find(kUtf16) != std::string_view::npos) return false;
    for (const auto& block : blocks) {
        if (block.key.find(kUtf8) != std::string::npos) return true;
        for (const auto& value : block.values)
            if (value.name.find(kUtf8) != std::string::npos) return true;
        for (const auto& name : block.deleted_values)
            if (name.find(kUtf8) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto blocks = regfile::parse(input);
    if (!blocks) return 0;
    if (invented_replacement(input, *blocks)) std::abort();
    // What we write we must read back.
    auto again = regfile::parse(regfile::encode_file(regfile::format_text(*blocks)));
    if (!again || again->size() != blocks->size()) std::abort();
    return 0;
}
