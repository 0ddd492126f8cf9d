#include "util/files.h"

#include "util/winpath.h"

namespace orvik::util {

std::string data_dir(platform::Platform& platform) {
    auto appdata = platform.env.get("APPDATA");
    std::string base = (appdata && winpath::is_absolute(*appdata)) ? *appdata : platform.env.temp_dir();
    std::string folder = winpath::join(base, "OrvikCleaner");
    (void)platform::create_directories(platform.fs, folder);
    return folder;
}

std::string atomic_temporary(std::string_view target) { return std::string(target) + ".tmp"; }

Status write_atomic(platform::FileSystem& fs, std::string_view target, std::string_view bytes) {
    std::string temporary = atomic_temporary(target);
    TRY_STATUS(fs.write_file(temporary, bytes, platform::Flush::Yes));
    auto renamed = fs.rename(temporary, target, platform::Replace::Yes);
    if (!renamed.ok()) {
        (void)fs.remove_file(temporary);
        return renamed;
    }
    return {};
}

}  // namespace orvik::util
