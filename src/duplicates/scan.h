// The duplicate scan: walk the chosen roots, group files by size, narrow the groups by content.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "duplicates/snapshot.h"
#include "platform/platform.h"
#include "util/json.h"

namespace orvik::dup {

struct DupOptions {
    std::vector<std::string> paths;  // roots, walked in this order
    uint64_t min_size = 0;
    std::vector<std::string> types;  // kind texts; empty keeps every kind
    bool skip_system = false;
};

// One reported file. Its name and folder are parts of its path, kept as lengths rather than
// copies (a large scan reports hundreds of thousands of files).
struct DupFile {
    DupFile() = default;
    // `path` is made valid UTF-8 first.
    DupFile(std::string_view path, int64_t modified, std::optional<FileIdentity> identity = std::nullopt);

    std::string path;
    int64_t modified = 0;  // ms since the Unix epoch, rounded down; 0 when unreadable
    std::string_view kind = "other";  // one of file_kind's texts
    std::optional<FileIdentity> identity;  // of the file the path led to; not in the reply

    std::string_view name() const { return std::string_view(path).substr(m_name_at, m_name_size); }
    std::string_view folder() const { return std::string_view(path).substr(0, m_folder_size); }

private:
    uint32_t m_name_at = 0;
    uint32_t m_name_size = 0;
    uint32_t m_folder_size = 0;
};

struct DupGroup {
    std::string id;
    uint64_t size = 0;
    std::string kind;
    std::vector<DupFile> files;  // oldest first
};

using ProgressFn = std::function<void(std::string_view phase, double percent, uint64_t files)>;

struct ScanServices {
    platform::FileSystem& fs;
    platform::Env& env;
    bridge::Pools& pools;
    std::function<bool()> cancelled;
    ProgressFn progress;
};

// The root of `roots` (the scan's, in order) that the walk reached `path` from; empty when the
// path is a root itself or lies below none. ScanRoots keeps the roots' prefixes for many paths.
class ScanRoots {
public:
    explicit ScanRoots(const std::vector<std::string>& roots);
    std::string root_of(std::string_view path) const;

private:
    std::vector<std::string> m_roots;
    std::vector<std::string> m_prefixes;
};
std::string scan_root_of(const std::vector<std::string>& roots, std::string_view path);

// Milliseconds since the epoch, rounded down, from nanoseconds.
int64_t floor_ms(int64_t ns);

// The groups, most wasteful first; empty when cancelled.
std::vector<DupGroup> find_duplicates(const DupOptions& options, const ScanServices& services);

// What the dup_scan task works with.
struct ScanContext {
    platform::FileSystem& fs;
    platform::Env& env;
    platform::Clock& clock;
    host::Host& host;
    bridge::Pools& pools;
    app::AppState& state;
};

// The dup_scan task: takes a generation, scans, stores the snapshot while still current.
// Empty when cancelled or superseded.
std::vector<DupGroup> run_dup_scan(const ScanContext& context, const DupOptions& options);

// The groups as the reply's JSON text: each {"id", "size", "kind", "files": [{"path", "name",
// "folder", "modified", "kind"}]}, written straight to text (a large scan's tree would cost more
// than the scan's last pass).
// With pools, a large reply is written side by side on them.
std::string reply_json(const std::vector<DupGroup>& groups, bridge::Pools* pools = nullptr);

}  // namespace orvik::dup
