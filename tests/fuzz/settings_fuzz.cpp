// settings.json as any process of the user may have left it.
#include <cstdint>
#include <string_view>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvik::settings::Settings defaults;
    defaults.language = "en";
    auto settings = orvik::settings::parse_settings_file(std::string_view(reinterpret_cast<const char*>(data), size), defaults);
    (void)settings;
    return 0;
}
