// The rules parser reads files from the data folder and from downloads.
#include <cstdint>
#include <string_view>

#include "winapp2/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvik::winapp2::parse_winapp2(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
