// Whether a folder or file's owner and permissions leave it to administrators alone, and the
// descriptors the protected folder and the sign-in copy are made with.
#pragma once

#include <memory>

#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
using LocalDescriptor = std::unique_ptr<void, LocalFreer>;
// The security descriptor the SDDL text describes.
Result<LocalDescriptor> descriptor_of(const wchar_t* sddl);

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
// admin_only_folder's answer, read through the handle the folder was made with. A folder that
// fails, or whose check cannot tell, is deleted through that handle and gives false.
Result<bool> create_admin_folder(const std::wstring& native);

// The descriptor the sign-in copy is written with: owned by the Administrators group, whoever
// the token's default owner is; SYSTEM and Administrators have every right, Users may read and
// run. Protected, so nothing the folder passes on is added (its CREATOR OWNER entry would give
// the default owner full control).
inline constexpr const wchar_t* kAdminOnlyFile = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

// admin_only_descriptor of the file open as `file`, read through that handle: a folder or a
// reparse point gives false.
Result<bool> admin_only_file(HANDLE file);

}  // namespace orvik::platform::win32
