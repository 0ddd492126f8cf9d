// A move or restore cut off in the middle (the process killed, the machine stopped) is finished
// or undone later from what is on disk. A small note in the data folder,
// migration-pending.json, names the run from before its first change on disk until it has
// ended; the record in migrations.json tells whether a move had been committed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvik::bridge {
class Pools;
}

namespace orvik::mig {

struct PendingMigration {
    std::string operation;  // "move" or "restore"
    std::string source;     // the folder's own path, trailing separators removed
    std::string target;     // where its contents go (move) or come from (restore)
    bool operator==(const PendingMigration&) const = default;
};

std::string pending_path(platform::Platform& platform);
Status write_pending(platform::Platform& platform, const PendingMigration& pending);
std::optional<PendingMigration> read_pending(platform::Platform& platform);
// Drops the note once the run's folder is on its path again (a folder or a junction); when it
// is not, the note stays for the recovery.
void end_pending(platform::Platform& platform, std::string_view source);

// Removing `copy` loses nothing: it holds no link, every folder below it is a folder below
// `reference`, and every file is one there with the same size and last-write time or, with
// `partial_files`, one whose bytes all equal those of that file or are zero (a file whose copy
// was cut off). A missing `copy` holds nothing.
bool holds_nothing_new(platform::FileSystem& fs, std::string_view copy, std::string_view reference,
                       bool partial_files);

// Finishes or undoes the run the note names, unless a move or restore is running now. Safe to
// call at any time: it decides from what it finds on disk, so a finished run is left alone.
void recover_interrupted_migration(platform::Platform& platform, bridge::Pools* pools = nullptr);

}  // namespace orvik::mig
