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

std::string_view data_file_name(DataFile file) {
    switch (file) {
        case DataFile::Settings: return "settings.json";
        case DataFile::Migrations: return "migrations.json";
        case DataFile::MigrationPending: return "migration-pending.json";
        case DataFile::Rules: return "winapp2.ini";
        case DataFile::WindowsUpdateBackup: return "winupdate-backup.json";
    }
    return {};
}

std::string data_file(platform::Platform& platform, DataFile file) {
    return winpath::join(data_dir(platform), data_file_name(file));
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
    // The folder itself, never what a link in its place leads to.
    auto st = platform.fs.stat(folder);
    if (!st.ok() || st->kind != platform::FileKind::Directory || (st->attributes & platform::attr::kReparsePoint))
        return;
    auto opened = platform.fs.open_folder(folder);
    if (!opened.ok()) return;
    for (DataFile file : kDataFiles) {
        std::string name = atomic_temporary(data_file_name(file));
        auto tmp = platform.fs.stat(winpath::join(folder, name));
        if (!tmp.ok() || tmp->kind != platform::FileKind::File) continue;
        if (platform.clock.unix_ms() - tmp->modified_ns / 1'000'000 < kWriteAgeMs) continue;
        (void)(*opened)->remove_file(name);
    }
}

}  // namespace orvik::util
