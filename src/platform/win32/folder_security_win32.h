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

// The descriptor folders are made with: the Administrators group as owner and nothing else. No
// DACL of its own, not even an empty one (which would let nobody in), and none protected, so the
// folder takes the permissions its parent passes on.
inline constexpr const wchar_t* kAdministratorsOwner = L"O:BA";

// Makes the folder at the native path ("\\?\C:\..."), which must not exist yet, owned by the
// Administrators group (an elevated administrator's token may name that group as owner) with
// no DACL of its own, so that it takes the permissions its parent passes on; then gives
// admin_only_folder's answer, read through the handle the folder was made with.
Result<bool> create_admin_folder(const std::wstring& native);

}  // namespace orvik::platform::win32
