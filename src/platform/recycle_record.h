// A user's folder in a drive's Recycle Bin: each item "$R<id>" with the shell's "$I<id>" record
// of its original path and size beside it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/shell.h"

namespace orvik::platform {

// Version 1 holds the path in a fixed 260-character field, version 2 after its length; anything
// else (a short or unknown record) gives none.
std::optional<RecycledItem> parse_recycle_record(std::string_view bytes);

// Removes the items of a user's bin folder, held open, each whole or not at all
// (remove_tree_whole), and each item's record only once the item is gone, so an item that stays
// keeps the record the bin lists and restores it by. Answers every item that stayed with its
// reason and size (none when every item went), or why the folder could not be listed.
Result<std::vector<StayedItem>> remove_recycle_bin_items(OpenFolder& user_folder, bool even_read_only);

// Adds one bin folder's answer to what the pass over all of them left: its items, or the first
// folder that could not be gone through.
void add_to(LeftInBin& left, Result<std::vector<StayedItem>> stayed);

}  // namespace orvik::platform
