// Deleting a read-only file where the system knows no deletion that disregards the attribute.
#pragma once

#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {

// Deletes the file open on `file` (opened with DELETE and FILE_WRITE_ATTRIBUTES): its read-only
// attribute is cleared through this same handle, then the plain disposition is set; when that is
// refused the attribute is put back. A file's attributes are shared by all its hard links, so
// only for a file with no other.
Status delete_clearing_read_only(HANDLE file, DWORD attributes);

}  // namespace orvik::platform::win32
