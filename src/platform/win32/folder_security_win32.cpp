#include "platform/win32/folder_security_win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstring>

namespace orvik::platform::win32 {
namespace {

// Rights that let an account change what the folder, or a file made in it, holds or lets in.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// SIDs only administrators act as. CREATOR OWNER stands, in what files made in the folder
// inherit, for whoever made them: here only these accounts can.
constexpr const wchar_t* kAdministrativeSids[] = {
    L"S-1-5-32-544",  // Administrators
    L"S-1-5-18",      // SYSTEM
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};
constexpr const wchar_t* kCreatorOwnerSid = L"S-1-3-0";

bool sid_is(PSID sid, const wchar_t* text) {
    PSID other = nullptr;
    if (!ConvertStringSidToSidW(text, &other)) return false;
    bool same = EqualSid(sid, other) != FALSE;
    LocalFree(other);
    return same;
}

bool administrative(PSID sid) {
    for (const wchar_t* text : kAdministrativeSids)
        if (sid_is(sid, text)) return true;
    // What a domain administrator makes may be owned by the domain's administrators, who are
    // members of the local Administrators too: S-1-5-21-<domain>-512.
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    BYTE count = *GetSidSubAuthorityCount(sid);
    return authority && std::memcmp(authority, &nt, sizeof nt) == 0 && count == 5 &&
           *GetSidSubAuthority(sid, 0) == SECURITY_NT_NON_UNIQUE && *GetSidSubAuthority(sid, 4) == DOMAIN_GROUP_RID_ADMINS;
}

// admin_only_descriptor of the entry open as `entry`; false for a reparse point, or for a file
// where a folder is wanted and the other way round.
Result<bool> admin_only_entry(HANDLE entry, bool folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry, &info)) return last_error("GetFileInformationByHandle");
    if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD got = GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) return Error::from_win32("GetSecurityInfo", got);
    bool only_admins = admin_only_descriptor(descriptor);
    LocalFree(descriptor);
    return only_admins;
}

}  // namespace

Result<LocalDescriptor> descriptor_of(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    return LocalDescriptor(descriptor);
}

bool admin_only_descriptor(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !administrative(owner)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return false;
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        // Denials only take rights away.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) continue;
        bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        if (!allows) {
            // Object entries and kinds we do not read: fine only when they cannot be a grant.
            if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE)
                return false;
            continue;
        }
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        if ((ace->Mask & kChangeRights) == 0) continue;
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (!administrative(sid) && !sid_is(sid, kCreatorOwnerSid)) return false;
    }
    return true;
}

Result<bool> admin_only_folder(const std::wstring& native) {
    UniqueHandle folder(CreateFileW(native.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid()) return last_error("CreateFileW");
    return admin_only_entry(folder.get(), true);
}

Result<bool> admin_only_file(HANDLE file) { return admin_only_entry(file, false); }

Result<bool> create_admin_folder(const std::wstring& native) {
    constexpr std::wstring_view kVerbatim = L"\\\\?\\";
    if (native.compare(0, kVerbatim.size(), kVerbatim) != 0) return Error::from_win32("NtCreateFile", ERROR_INVALID_NAME);
    std::wstring nt = L"\\??\\" + native.substr(kVerbatim.size());
    if (nt.size() > 32767) return Error::from_win32("NtCreateFile", ERROR_FILENAME_EXCED_RANGE);
    // The owner Windows gives by default may be the administrator's own account, by the policy
    // "System objects: Default owner for objects created by members of the Administrators
    // group"; that account's unelevated programs could then change the folder's permissions.
    LocalDescriptor owner = TRY(descriptor_of(kAdministratorsOwner));
    UNICODE_STRING text;
    text.Buffer = nt.data();
    text.Length = static_cast<USHORT>(nt.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, nullptr, owner.get());
    IO_STATUS_BLOCK io{};
    HANDLE raw = nullptr;
    // What CreateDirectoryW does, keeping the handle of the folder made: the entry itself, never
    // what a reparse point would lead to. DELETE, to take back a folder that fails the check.
    NTSTATUS status = NtCreateFile(&raw, DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &object, &io,
                                   nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
    if (status < 0) return Error::from_win32("NtCreateFile", RtlNtStatusToDosError(status));
    UniqueHandle folder(raw);
    auto only_admins = admin_only_entry(folder.get(), true);
    if (only_admins.ok() && *only_admins) return true;
    // The folder goes when this handle closes; one that something was put in meanwhile refuses
    // the mark (not empty) and stays, for the switch to say why.
    FILE_DISPOSITION_INFO disposition{TRUE};
    (void)SetFileInformationByHandle(folder.get(), FileDispositionInfo, &disposition, sizeof(disposition));
    return false;
}

}  // namespace orvik::platform::win32
