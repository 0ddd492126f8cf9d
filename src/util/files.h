// The data folder and atomic file replacement.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/result.h"

namespace orvik::util {

// "OrvikCleaner" under APPDATA, or under the temporary folder when APPDATA is unset, empty or
// not an absolute path. Created (with its parents) on every call; creation errors are ignored.
std::string data_dir(platform::Platform& platform);

// The files the program replaces whole (write_atomic) in its data folder. Every writer names
// its file here, so that the start-up sweep knows which temporary files are its own.
enum class DataFile { Settings, Migrations, MigrationPending, Rules, WindowsUpdateBackup };
inline constexpr DataFile kDataFiles[] = {DataFile::Settings, DataFile::Migrations, DataFile::MigrationPending,
                                          DataFile::Rules, DataFile::WindowsUpdateBackup};
std::string_view data_file_name(DataFile file);
// The file's path in data_dir.
std::string data_file(platform::Platform& platform, DataFile file);

// The temporary file write_atomic writes beside `target`: `target` + ".tmp".
std::string atomic_temporary(std::string_view target);

// Writes atomic_temporary(target), flushes it to disk, renames it over `target`. When the rename
// fails the temporary file is removed and the target keeps its old content.
Status write_atomic(platform::FileSystem& fs, std::string_view target, std::string_view bytes);

// Removes the temporary files that writes into the data folder left when the program was killed
// before their rename: called at start. Only the names those writes make (a DataFile's name +
// ".tmp", a plain file) go; anything else there is the user's. Nothing is removed when the data
// folder is a link, junction or other reparse point: it then leads into a folder that is not
// the program's own. One written in the last minute is left alone, as it may be the write of a
// second start of the program running at that moment.
void remove_unfinished_writes(platform::Platform& platform);

}  // namespace orvik::util
