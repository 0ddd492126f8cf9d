// winupdate-backup.json is read by an elevated process from a folder the user can write.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "winupdate/winupdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto backup = orvik::winupdate::parse_backup(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!backup) return 0;
    auto again = orvik::winupdate::parse_backup(orvik::winupdate::backup_file_text(*backup));
    if (!again || again->values.size() != backup->values.size() ||
        again->services.size() != backup->services.size())
        std::abort();
    return 0;
}
