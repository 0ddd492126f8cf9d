// Registry backup before a clean run deletes keys or values: every distinct key, in each view
// it is deleted from, is exported whole to its own .reg file in a new time-named folder under
// the data folder's "backup"; the 30 newest folders are kept.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace orvik::cleaner {

inline constexpr size_t kBackupFoldersKept = 30;

// One registry key to save: the key text as the rule wrote it and the view it was found in
// (0 the 64-bit view, 1 the 32-bit view).
struct BackupKey {
    std::string key;
    int view = 0;
};

// The (lower-cased key, view) pairs whose export succeeded. A key is deleted only in a view
// it was saved from.
class ExportedKeys {
public:
    void add(std::string_view key, int view);
    bool contains(std::string_view key, int view) const;
    size_t size() const { return m_keys.size(); }

private:
    std::set<std::pair<std::string, int>> m_keys;
};

// Writes one key of one view to `file`; true on success.
using KeyExporter = std::function<bool(const std::string& key, int view, const std::string& file)>;
// The system's reg tool: reg export <key> <file> /y /reg:64|/reg:32.
KeyExporter reg_tool_exporter(platform::ProcessRunner& runner);
// The key and everything below it read through the registry seam and written in reg export's
// form (UTF-16LE .reg) by the shared writer, the same on both builds. A key or value name the
// form cannot hold (a line break in it) is left out and named in a comment line of the file;
// everything else is written. False when the key cannot be read, the file not written or
// something was left out: a key not saved whole is never deleted.
KeyExporter registry_exporter(platform::Platform& platform);

// "YYYYMMDD-HHMMSS-mmm" of the local time.
std::string backup_folder_name(int64_t unix_ms, int32_t local_offset_minutes);

// The real sub-folders of the backup folder (not links, not files), in listing order.
std::vector<std::string> list_backup_folders(platform::FileSystem& fs, std::string_view backup_dir);

// Removes a folder and everything below it; links, inside or in its place, are removed and
// never followed.
// Failures are ignored.
void remove_tree(platform::FileSystem& fs, std::string_view path);

// Saves the keys of `entries` and returns those saved. Nothing is created for no entries.
ExportedKeys backup_registry_keys(platform::Platform& platform, std::string_view backup_dir,
                                  const std::vector<BackupKey>& entries, const KeyExporter& exporter);

}  // namespace orvik::cleaner
