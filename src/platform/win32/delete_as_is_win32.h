// Deleting an entry through its own open handle as it is: its read-only attribute disregarded
// where the system can, else cleared first only where that changes nothing that stays.
#pragma once

#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {

// Marks the open entry for deletion as it is, its read-only attribute disregarded and never
// changed; with `posix`, POSIX semantics where they fit. Where the system knows no such
// deletion (FAT32, exFAT, Windows before 1809), a read-only entry is refused (ReadOnlyAsIs,
// with DeleteFileW's access denied) and any other gets the plain disposition.
Status delete_as_is(HANDLE entry, DWORD attributes, bool posix);

// Whether clearing the read-only attribute of the open entry before its deletion changes
// nothing that stays: its volume has no hard links and no reparse points (FAT32, exFAT) and,
// for a file, its own link count says one name. Fails closed where either cannot be read.
bool clears_read_only(HANDLE entry, DWORD attributes);

// Clears the read-only attribute through the open entry (which must allow writing attributes)
// and marks it for deletion; where the mark is refused the attribute is put back, so the entry
// stays as it was.
Status clear_and_delete(HANDLE entry, DWORD attributes);

}  // namespace orvik::platform::win32
