// The speed test reads these headers from whatever answers at its origin.
#include <cstdint>
#include <string_view>

#include "speedtest/header_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view header(reinterpret_cast<const char*>(data), size);
    orvik::speedtest::server_timing_duration(header);
    orvik::speedtest::cf_ray_server_id(header);
    return 0;
}
