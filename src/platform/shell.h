// The Windows shell: Recycle Bin, clipboard, file icons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "util/result.h"

namespace orvik::platform {

struct RecycleBinInfo {
    uint64_t bytes = 0;
    uint64_t items = 0;
};

// One item in a Recycle Bin: where it was deleted from and its size.
struct RecycledItem {
    std::string original_path;
    uint64_t size = 0;
};

// 32-bit RGBA pixels, rows top to bottom.
struct IconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// What a caller checked before sending a file to the bin: the file, and the folder holding it
// as the caller walked it (none: the folder is not compared, only reached without a link at
// its end).
struct RecycleCheck {
    FileIdentity file;
    std::optional<FileIdentity> folder;
};

// The answer of a send to the bin whose entry is no longer the one checked.
inline Error changed_since_checked(std::string_view path) {
    return Error(ErrorCode::NotFound, "The file is no longer the one that was checked.", "recycle " + std::string(path));
}

// An item the program's own pass over a bin left, why it stayed, and the bytes it holds.
struct StayedItem {
    Error why;
    uint64_t bytes = 0;
};

// What the program's own pass over the bins left: each item that stayed, and why a bin folder
// could not be gone through at all (ok when every one was).
struct LeftInBin {
    std::vector<StayedItem> items;
    Status unreached;
};

class Shell {
public:
    virtual ~Shell() = default;
    // All drives' Recycle Bins together.
    virtual Result<RecycleBinInfo> recycle_bin_info() = 0;
    virtual Status empty_recycle_bin() = 0;
    // Deletes what an emptying left in the user's Recycle Bins, each item as it is: a read-only
    // one too where the system can (its attribute never changed), a link or junction in a
    // folder item as itself, never entered; each item whole or, when anything in it cannot go,
    // not at all. An item's record goes once the item is gone. Every item that stayed is
    // answered with its own reason.
    virtual LeftInBin delete_left_in_recycle_bin() { return {}; }
    // The items of the user's Recycle Bins, as far as they can be read; none where unknown.
    virtual std::vector<RecycledItem> recycle_bin_items() { return {}; }
    // Sends one file to its drive's Recycle Bin silently (no confirmation, no error UI); on a
    // drive without a bin the shell deletes it instead. With `checked`, only while the path
    // still leads to that very file (in that folder, where given), looked at again right before
    // the move; else nothing is moved and the answer is NotFound.
    virtual Status send_to_recycle_bin(std::string_view path, const std::optional<RecycleCheck>& checked = std::nullopt) = 0;
    // Whether the drive of `path` keeps a Recycle Bin.
    virtual bool has_recycle_bin(std::string_view path) = 0;
    virtual Status clear_clipboard() = 0;
    // The icon the shell shows for the file, at the shell's large size (or the icon of its file
    // type when `path` does not exist, e.g. only a name like "x.pdf"); none when the shell has none.
    virtual std::optional<IconImage> file_icon(std::string_view path) = 0;
};

}  // namespace orvik::platform
