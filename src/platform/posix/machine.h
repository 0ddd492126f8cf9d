// The simulated Windows machine: a folder holding machine.json (identity, environment, drives,
// known folders), registry.reg and state.json (effects of system tools). Every posix service
// works against one Machine. See docs/ARCHITECTURE.md, "The simulated machine".
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/folder_names.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::platform::posix {

struct Drive {
    std::string letter;       // "C:"
    std::string folder;       // absolute host folder, links resolved
    std::string label;
    std::string file_system = "NTFS";
    bool removable = false;
    bool recycle_bin = true;  // a drive without one deletes instead
    std::optional<uint64_t> total;  // overrides of the host figures
    std::optional<uint64_t> free;
    std::vector<std::string> folder_mounts;  // further mount paths in empty folders (C:\Mounts\Data)
};

// What a host file was when last read: a file rewritten (by rename) or changed in place reads
// as another one. A missing file has the default value.
struct HostFileSignature {
    int64_t mtime_ns = -1;
    int64_t size = -1;
    uint64_t inode = 0;
    static HostFileSignature of(const std::string& path);
    bool operator==(const HostFileSignature&) const = default;
};

class Machine {
public:
    // Opens the machine folder; creates it with a standard machine when machine.json is absent.
    static Result<std::unique_ptr<Machine>> open(const std::string& folder);
    // The folder named by ORVIK_MACHINE, else $XDG_DATA_HOME (or ~/.local/share)/orvik-cleaner/machine.
    static std::string default_folder();
    // Writes machine.json (and the drive folders and user layout) of a standard machine for
    // `user`: drives C: and D:, the usual profile folders, environment values and known folders.
    static Status create_standard(const std::string& folder, const std::string& user);

    const std::string& folder() const { return m_folder; }
    std::string registry_file() const { return m_folder + "/registry.reg"; }
    std::string state_file() const { return m_folder + "/state.json"; }

    Json config() const;
    // Reads machine.json in place, under its lock, without copying it (the lookups of the
    // environment run thousands of times in a scan).
    void read_config(const std::function<void(const Json&)>& reader) const;
    // Changes machine.json, in memory and on disk.
    Status update_config(const std::function<void(Json&)>& change);

    std::vector<Drive> drives() const;
    std::optional<Drive> drive(std::string_view letter) const;  // "C:" or "c"

    // The host path of a Windows path. The drive must be known and the path absolute; "." and
    // ".." are resolved without leaving the drive. Each component is matched exactly, else
    // case-insensitively among the folder's entries; from a missing one on, kept as written.
    Result<std::string> to_host(std::string_view windows_path) const;
    // The host path of a Windows path spelled exactly as written, without looking at the disk:
    // to_host gives this whenever it exists. With to_host_respelled, for a caller that found
    // the exact spelling missing, a lookup on disk is saved on every path.
    Result<std::string> exact_host(std::string_view windows_path) const;
    Result<std::string> to_host_respelled(std::string_view windows_path) const;
    // The Windows path of a host path inside a drive folder; none outside every drive.
    std::optional<std::string> to_windows(std::string_view host_path) const;
    // The on-disk spelling of `name` in the host folder, matched case-insensitively.
    std::optional<std::string> spelling_in(const std::string& host_folder, std::string_view name) const {
        return m_names.find(host_folder, name);
    }

    // state.json: read, or changed under a lock (read, change, written atomically). A file that
    // cannot be read as an object is kept aside as "state.json.damaged-<ms>" before the change
    // starts from an empty state; never overwritten.
    // The parsed file is kept while the file is unchanged, so reads cost no parse; no read ever
    // writes the file.
    Json state() const;
    // The value of `key` in state.json, else `fallback`: a copy of that value only.
    Json state_value(std::string_view key, const Json& fallback) const;
    // Reads state.json in place, under its lock, without copying it.
    void read_state(const std::function<void(const Json&)>& reader) const;
    Json update_state(const std::function<void(Json&)>& change);
    // The system tools run ({program, args, ok}), the latest 500, oldest first, for tests. Kept
    // in memory: a tool that only reads (a task query at every settings read) writes nothing.
    void log_run(Json run);
    std::vector<Json> runs() const;
    // The value of `key` in state.json, else the one in machine.json, else `fallback`.
    Json state_or_config(std::string_view key, const Json& fallback) const;

private:
    struct SplitPath {
        std::string drive_folder;
        std::vector<std::string_view> parts;  // "." and ".." resolved
        std::string prefix(size_t count) const;  // the host path of the first `count` parts
    };
    Result<SplitPath> split(std::string_view windows_path) const;
    std::string respell(const SplitPath& path) const;  // the whole path is not spelled as on disk

    explicit Machine(std::string folder) : m_folder(std::move(folder)) {}
    Status load();
    void rebuild_drives();
    bool keep_damaged_state_aside() const;
    // With m_state_lock held: m_state up to date with the file; false when the file holds no
    // JSON object.
    bool refresh_state() const;

    std::string m_folder;
    mutable std::shared_mutex m_lock;  // config and drives: read by every path lookup
    Json m_config;
    std::vector<Drive> m_drives;
    mutable std::mutex m_state_lock;
    mutable Json m_state = Json::object();
    mutable std::optional<HostFileSignature> m_state_seen;
    mutable bool m_state_readable = true;
    std::deque<Json> m_runs;  // under m_state_lock
    mutable FolderNames m_names;
};

// Writes a file atomically on the host (temporary file and rename); `path` is relative to the
// folder open as `dirfd` when one is given. A link in the temporary file's place is refused.
Status write_host_file_atomic(const std::string& path, std::string_view bytes, int dirfd = AT_FDCWD);
Result<std::string> read_host_file(const std::string& path);

}  // namespace orvik::platform::posix
