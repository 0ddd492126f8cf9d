#include <string>

#include "platform/win32/win32_util.h"

namespace orvik {

using platform::win32::error_code_from_win32;
using platform::win32::win32_error_text;

Error Error::from_win32(std::string call, unsigned long code) {
    return Error(error_code_from_win32(static_cast<DWORD>(code)), win32_error_text(static_cast<DWORD>(code)),
                 std::move(call));
}

}  // namespace orvik

namespace orvik::platform::win32 {

ErrorCode error_code_from_win32(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_NOT_FOUND:
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return ErrorCode::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case 740:  // ERROR_ELEVATION_REQUIRED
    case ERROR_CANT_ACCESS_FILE:
        return ErrorCode::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DRIVE_LOCKED:
        return ErrorCode::InUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return ErrorCode::AlreadyExists;
    case ERROR_DIR_NOT_EMPTY:
        return ErrorCode::NotEmpty;
    case ERROR_DIRECTORY:
        return ErrorCode::NotADirectory;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NOT_A_REPARSE_POINT:
    case ERROR_INVALID_REPARSE_DATA:
        return ErrorCode::InvalidArgument;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ErrorCode::NoSpace;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return ErrorCode::Unsupported;
    case ERROR_CANCELLED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_REQUEST_ABORTED:
        return ErrorCode::Cancelled;
    default:
        return ErrorCode::Io;
    }
}

namespace {

// FormatMessageW into UTF-8 without the trailing line break; none when the system has no text.
std::optional<std::string> format_message(DWORD flags, const void* source, DWORD code) {
    wchar_t buffer[2048];
    DWORD length = FormatMessageW(flags | FORMAT_MESSAGE_IGNORE_INSERTS, source, code, 0, buffer,
                                  static_cast<DWORD>(std::size(buffer)), nullptr);
    if (length == 0) return std::nullopt;
    std::wstring_view message(buffer, length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n'))
        message.remove_suffix(1);
    return narrow(message);
}

}  // namespace

std::string win32_error_text(DWORD code) {
    // The number as Windows shows it: HRESULTs are negative.
    std::string suffix = " (os error " + std::to_string(static_cast<int32_t>(code)) + ")";
    auto message = format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    // WinHTTP keeps the texts of its codes in its own module.
    if (!message && code >= 12000 && code < 12200) {
        if (HMODULE module = GetModuleHandleW(L"winhttp.dll"))
            message = format_message(FORMAT_MESSAGE_FROM_HMODULE, module, code);
    }
    if (!message) {
        DWORD format_error = GetLastError();
        return "OS Error " + std::to_string(static_cast<int32_t>(code)) + " (FormatMessageW() returned error " +
               std::to_string(format_error) + ")" + suffix;
    }
    return *message + suffix;
}

Error last_error(std::string call) { return Error::from_win32(std::move(call), GetLastError()); }

Error hresult_error(std::string call, HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return Error::from_win32(std::move(call), HRESULT_CODE(result));
    if (result == E_ABORT) return Error(ErrorCode::Cancelled, win32_error_text(static_cast<DWORD>(result)), std::move(call));
    return Error::from_win32(std::move(call), static_cast<DWORD>(result));
}

}  // namespace orvik::platform::win32
