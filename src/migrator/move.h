// Moving a folder to another drive behind a junction, and bringing it back.
// At every step that can fail the folder is either where it was, or fully at the target
// behind a working junction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "migrator/folder_ops.h"
#include "platform/platform.h"

namespace orvik::mig {

// Why `source` cannot be moved to any drive: "protected" (it holds a system folder, a drive
// root or the user's profile folders), "program_folder" (it holds this program), "data_folder"
// (it holds the program's data folder) or "cloud" (it lies in a OneDrive folder); none when a
// move may go ahead.
std::optional<std::string> move_blocker(platform::Platform& platform, std::string_view source);

// Replies: the target folder, or an error code ("protected", "busy", "copy_failed:<detail>", ...).
// With `pools`, files are copied, checked and deleted on several threads.
Result<std::string> move_folder(platform::Platform& platform, std::string_view source, std::string_view drive,
                                const MoveProgress& progress, bridge::Pools* pools = nullptr);
// Replies nothing, or an error code.
Result<void> restore_folder(platform::Platform& platform, std::string_view source, const MoveProgress& progress,
                            bridge::Pools* pools = nullptr);

// The destination of `source` on `drive` ("D:"): "D:\OrvikMigrated\C\Data\Photos" for "C:\Data\Photos".
std::string migration_target(std::string_view drive, std::string_view source);

}  // namespace orvik::mig
