// .reg text: the simulated machine's registry and the cleaner's backups.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/reg_file.h"

namespace regfile = orvik::platform::regfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto blocks = regfile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!blocks) return 0;
    // What we write we must read back.
    auto again = regfile::parse(regfile::encode_file(regfile::format_text(*blocks)));
    if (!again || again->size() != blocks->size()) std::abort();
    return 0;
}
