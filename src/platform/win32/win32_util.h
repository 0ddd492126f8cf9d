// Helpers shared by the Win32 implementations of the seam. Only Windows code (src/platform/win32/,
// the Windows host and their tests) includes this: it brings in <windows.h>.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "util/result.h"

namespace orvik::platform::win32 {

// UTF-8 to UTF-16; invalid UTF-8 becomes U+FFFD.
std::wstring wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Strict: none for an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);

// The path in the form the file API takes without the 260-character limit: "\\?\C:\a\b" or
// "\\?\UNC\server\share\a". Separators become backslashes, repeated ones collapse, and "." and
// ".." are folded by text. Other component texts are kept exactly (trailing dots and spaces
// included), so a name the system listed reaches the same file. Verbatim ("\\?\") and device
// ("\\.\") paths pass unchanged; relative paths are only given backslashes.
std::wstring native_path(std::string_view path);
// The same path without the verbatim prefix, for shell calls that do not accept it.
std::wstring plain_path(std::string_view path);
// Removes a leading "\\?\" ("\\?\UNC\x" becomes "\\x"); other text is unchanged.
std::wstring strip_verbatim(std::wstring_view path);

// The path with every link and junction on the way resolved, in the verbatim form the
// system gives ("\\?\C:\..."); follows the final link too.
Result<std::wstring> final_native_path(const std::wstring& native);
// The same for the file or folder a handle is open on (however it was opened).
Result<std::wstring> final_handle_path(HANDLE handle);
// The volume and file index of an open file, as FileSystem::stat gives them.
Result<FileIdentity> identity_of_handle(HANDLE handle);

// Whether `file` is the file that `mapped`, an NT name as GetMappedFileName gives a mapped
// image's ("\Device\HarddiskVolume3\...", "\??\C:\..."), leads to. False whenever that cannot be
// told: no name, a name of another form, or a file that cannot be opened or compared.
bool is_mapped_file(HANDLE file, const std::optional<std::wstring>& mapped);

// Loads each of `names` from System32 and keeps it loaded: a later load by that name, also one
// by Windows' own DLLs that searched beside the program under Wine (SetDefaultDllDirectories
// notwithstanding), gets this module.
void load_from_system32(std::initializer_list<const wchar_t*> names);

// Portable class of a Win32 error code.
ErrorCode error_code_from_win32(DWORD code);
// The system's message for a code, as "Access is denied. (os error 5)".
std::string win32_error_text(DWORD code);
// GetLastError() of the call that just failed.
Error last_error(std::string call);
// An HRESULT: Win32 codes wrapped in one map like the code itself.
Error hresult_error(std::string call, HRESULT result);

// FILETIME (100 ns since 1601) to nanoseconds since the Unix epoch.
int64_t filetime_to_unix_ns(const FILETIME& time);

// Closes a kernel handle when it goes out of scope.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    HANDLE release() {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

}  // namespace orvik::platform::win32
