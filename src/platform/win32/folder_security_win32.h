// Whether a folder's owner and permissions leave it to administrators alone.
#pragma once

#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {

// The descriptor's owner is Administrators, SYSTEM, TrustedInstaller (or a domain's Domain
// Admins), and no entry of its DACL,
// inherit-only ones included, lets another account write or add, delete, or change permissions
// or owner. No DACL (full access for everyone) fails.
bool admin_only_descriptor(PSECURITY_DESCRIPTOR descriptor);

// admin_only_descriptor of the folder at the native path, read through a handle of the entry
// itself: a link, junction or other reparse point in its place, or a file, gives false.
Result<bool> admin_only_folder(const std::wstring& native);

}  // namespace orvik::platform::win32
