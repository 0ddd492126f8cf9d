// File-system steps the folder move, the restore and the candidate list share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/progress.h"
#include "platform/platform.h"

namespace orvik::bridge {
class Pools;
}

namespace orvik::mig {

// The target of a junction or symbolic link at `path`; none for anything else.
std::optional<std::string> read_junction(platform::FileSystem& fs, std::string_view path);

// Total bytes of the files below `folder`, from listings only; links are neither counted
// nor entered; unreadable folders count 0. With `pools`, the folders of one depth are listed
// on several threads.
uint64_t dir_size(platform::FileSystem& fs, std::string_view folder, bridge::Pools* pools = nullptr);

// Bytes available on the volume of `path`; 0 on any failure.
uint64_t free_space(platform::Platform& platform, std::string_view path);

// What a copy made, in creation order, so that a failed move removes only its own work.
struct CreatedPaths {
    struct Entry {
        std::string path;
        bool is_directory = false;
    };
    std::vector<Entry> entries;
};

using CopyProgress = std::function<void(double percent, std::string_view file_name)>;

// The steps of a move or restore as the page names them: sizing and listing the folder, the
// copy, the check of the copy, and removing what is left over.
enum class MigStep { Prepare, Copy, Verify, Clean };
std::string_view step_name(MigStep step);

// What a move or restore reports: the copy's share of the folder's bytes with the file being
// copied, and each step as it begins.
struct MoveProgress {
    MoveProgress() = default;
    MoveProgress(CopyProgress copy_progress) : copy(std::move(copy_progress)) {}  // NOLINT: implicit
    CopyProgress copy;
    std::function<void(MigStep)> step;

    void begin(MigStep next) const {
        if (step) step(next);
    }
};

// Copies the tree below `source` into `destination` (created with missing parents), each
// folder with its source's attributes (set once its content is in place), each file with its
// own. Refuses any link inside. The first failure in listing order ends the copy and is returned as its
// error text. With `pools` the files are copied on several threads of the data-parallel pool;
// the outcome is the same as one file after the other, and progress is reported one call at a
// time either way: after each file, and while a large file's blocks are copied (bytes copied
// over `total`).
Result<void> copy_tree(platform::FileSystem& fs, std::string_view source, std::string_view destination,
                       uint64_t& copied, uint64_t total, const CopyProgress& progress, CreatedPaths& created,
                       bridge::Pools* pools = nullptr);

// Removes what `created` lists, newest first, each through the folder held above it (read-only
// copies as they are); a folder that still holds other content stays.
void remove_created(platform::FileSystem& fs, const CreatedPaths& created);

// Removes `path` and everything below it as the program removes trees it owns
// (platform::remove_tree_whole through held folders): links removed as themselves, never
// entered; read-only files and folders go as they are, their attributes unchanged, where the
// system can. Without `pools` the tree goes whole or stays as it was; with them it is cut into
// parts (folders split into their entries until every thread has some), each going whole or
// staying, on several threads. Ok when nothing is left (or nothing was there), else the first
// reason something stayed.
Status remove_tree(platform::FileSystem& fs, std::string_view path, bridge::Pools* pools = nullptr);

// Every file below `reference` exists in `copy` with the same size and last-write time.
// With `pools`, the folders of one depth are compared on several threads.
bool verify_copy(platform::FileSystem& fs, std::string_view reference, std::string_view copy,
                 bridge::Pools* pools = nullptr);

// A junction at `link` (which must not exist) to the canonical form of `target`, trailing
// backslashes removed; refused when the two names would not fit a reparse buffer.
Status create_junction(platform::FileSystem& fs, std::string_view link, std::string_view target);

// The moved copy at `path` as a restore requires it: the folder itself and every folder on the
// way from its drive's root are real folders (no junction, link or other reparse point). Its
// identity then (an empty one where the system gives none); none otherwise.
std::optional<platform::FileIdentity> real_folder_identity(platform::FileSystem& fs, std::string_view path);

// Removes the emptied folders above `path`, up to and including "OrvikMigrated".
void remove_empty_parents(platform::FileSystem& fs, std::string_view path);

// The comparison form: trailing separators removed, Unicode lower case.
std::string normalize_path(std::string_view path);
std::string trim_backslashes(std::string_view text);
std::string trim_separators(std::string_view text);
// Same length, ASCII letters without case, other bytes exact.
bool ascii_iequals(std::string_view a, std::string_view b);
// `path` equals `folder` or lies below it, on normalised texts.
bool is_same_or_inside(std::string_view path, std::string_view folder);

std::vector<std::string> onedrive_folders(platform::Env& env);

// Sends "mig-progress" {file, percent, source, step}; forced at 100 % and when `force`.
void emit_mig_progress(bridge::ProgressEmitter& emitter, std::string_view source, double percent,
                       std::string_view file, MigStep step, bool force = false);

}  // namespace orvik::mig
