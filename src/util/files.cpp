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

void remove_unfinished_writes(platform::Platform& platform) {
    constexpr int64_t kWriteAgeMs = 60'000;
    std::string folder = data_dir(platform);
    auto entries = platform.fs.list(folder);
    if (!entries.ok()) return;
    for (const auto& entry : *entries) {
        if (!std::string_view(entry.name).ends_with(".tmp")) continue;
        std::string path = winpath::join(folder, entry.name);
        auto st = platform.fs.stat(path);
        if (!st.ok() || st->kind != platform::FileKind::File) continue;
        if (platform.clock.unix_ms() - st->modified_ns / 1'000'000 < kWriteAgeMs) continue;
        (void)platform.fs.remove_file(path);
    }
}

}  // namespace orvik::util
