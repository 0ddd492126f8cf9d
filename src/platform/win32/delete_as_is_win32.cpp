#include "platform/win32/delete_as_is_win32.h"

namespace orvik::platform::win32 {
namespace {

// FILE_DISPOSITION_INFO_EX, its information class and flags (Windows 10 1809 and later; the
// headers declare the class only for newer targets than ours).
struct DispositionEx {
    DWORD flags;
};
constexpr FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosix = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// Whether a failed FileDispositionInfoEx call says the system does not know the class or a
// flag (Windows before 1809, a file system without POSIX deletion, Wine 8: invalid parameter).
bool not_known(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

Status delete_as_is(HANDLE entry, DWORD attributes, bool posix) {
    DWORD error = ERROR_INVALID_PARAMETER;
    for (DWORD flags : {kDispositionDelete | kDispositionIgnoreReadOnly | kDispositionPosix,
                        kDispositionDelete | kDispositionIgnoreReadOnly}) {
        if (!posix && (flags & kDispositionPosix)) continue;
        DispositionEx disposition{flags};
        if (SetFileInformationByHandle(entry, kDispositionInfoEx, &disposition, sizeof(disposition))) return {};
        error = GetLastError();
        if (!not_known(error)) return Error::from_win32("SetFileInformationByHandle", error);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return Error(ErrorCode::ReadOnlyAsIs, win32_error_text(ERROR_ACCESS_DENIED), "DeleteFileW");
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof(disposition)))
        return last_error("SetFileInformationByHandle");
    return {};
}

// The link count too: Wine gives a Linux volume neither flag, yet its hard links share the
// attribute.
bool clears_read_only(HANDLE entry, DWORD attributes) {
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(entry, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
        (flags & (FILE_SUPPORTS_HARD_LINKS | FILE_SUPPORTS_REPARSE_POINTS)))
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof(standard)) &&
           standard.NumberOfLinks == 1;
}

Status clear_and_delete(HANDLE entry, DWORD attributes) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;
    auto set_attributes = [entry](DWORD value) {
        FILE_BASIC_INFO basic{};  // times of zero stay as they are
        basic.FileAttributes = value == 0 ? FILE_ATTRIBUTE_NORMAL : value;
        return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof(basic)) != 0;
    };
    if (!set_attributes(attributes & kSettable)) return last_error("SetFileInformationByHandle");
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof(disposition))) return {};
    Error refused = last_error("SetFileInformationByHandle");
    (void)set_attributes((attributes & kSettable) | FILE_ATTRIBUTE_READONLY);
    return refused;
}

}  // namespace orvik::platform::win32
