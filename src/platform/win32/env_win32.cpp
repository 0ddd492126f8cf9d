#include "platform/win32/win32_util.h"
#include "util/text.h"

#include <initguid.h>
#include <knownfolders.h>
#include <lmcons.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <psapi.h>

#include <memory>
#include <vector>

#include "platform/env.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/session_user_win32.h"
#include "util/winpath.h"

namespace orvik::platform::win32 {
namespace {

const KNOWNFOLDERID& folder_id(KnownFolder folder) {
    switch (folder) {
    case KnownFolder::Profile: return FOLDERID_Profile;
    case KnownFolder::Desktop: return FOLDERID_Desktop;
    case KnownFolder::Documents: return FOLDERID_Documents;
    case KnownFolder::Downloads: return FOLDERID_Downloads;
    case KnownFolder::Pictures: return FOLDERID_Pictures;
    case KnownFolder::Videos: return FOLDERID_Videos;
    case KnownFolder::Music: return FOLDERID_Music;
    case KnownFolder::RoamingAppData: return FOLDERID_RoamingAppData;
    case KnownFolder::LocalAppData: return FOLDERID_LocalAppData;
    case KnownFolder::LocalAppDataLow: return FOLDERID_LocalAppDataLow;
    case KnownFolder::ProgramData: return FOLDERID_ProgramData;
    case KnownFolder::ProgramFiles: return FOLDERID_ProgramFiles;
    case KnownFolder::ProgramFilesX86: return FOLDERID_ProgramFilesX86;
    case KnownFolder::ProgramFilesCommon: return FOLDERID_ProgramFilesCommon;
    case KnownFolder::Windows: return FOLDERID_Windows;
    case KnownFolder::System: return FOLDERID_System;
    case KnownFolder::SystemX86: return FOLDERID_SystemX86;
    case KnownFolder::Public: return FOLDERID_Public;
    case KnownFolder::PublicDesktop: return FOLDERID_PublicDesktop;
    case KnownFolder::StartMenu: return FOLDERID_StartMenu;
    case KnownFolder::CommonStartMenu: return FOLDERID_CommonStartMenu;
    case KnownFolder::Startup: return FOLDERID_Startup;
    case KnownFolder::CommonStartup: return FOLDERID_CommonStartup;
    case KnownFolder::Programs: return FOLDERID_Programs;
    case KnownFolder::CommonPrograms: return FOLDERID_CommonPrograms;
    case KnownFolder::Recent: return FOLDERID_Recent;
    case KnownFolder::SendTo: return FOLDERID_SendTo;
    case KnownFolder::Templates: return FOLDERID_Templates;
    case KnownFolder::Favorites: return FOLDERID_Favorites;
    case KnownFolder::Cookies: return FOLDERID_Cookies;
    case KnownFolder::History: return FOLDERID_History;
    case KnownFolder::InternetCache: return FOLDERID_InternetCache;
    case KnownFolder::Fonts: return FOLDERID_Fonts;
    case KnownFolder::SkyDrive: return FOLDERID_SkyDrive;
    }
    return FOLDERID_Profile;
}

// Calls `fill(buffer, size)` (returning the units written, or the size needed when the buffer
// is too small) with a growing buffer; none when it fails.
template <typename Fill>
std::optional<std::wstring> grow_read(DWORD initial, Fill fill) {
    std::wstring buffer(initial, L'\0');
    for (int attempt = 0; attempt < 16; ++attempt) {
        DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2 > length + 1 ? buffer.size() * 2 : length + 1);
    }
    return std::nullopt;
}

// A path CreateFileW opens for the NT name GetMappedFileName gives ("\Device\HarddiskVolume3\..."
// on Windows, "\??\C:\..." under Wine); none for another form.
std::optional<std::wstring> openable(const std::wstring& nt_name) {
    if (nt_name.rfind(L"\\??\\", 0) == 0) return L"\\\\?\\" + nt_name.substr(4);
    if (nt_name.rfind(L"\\Device\\", 0) == 0) return L"\\\\?\\GLOBALROOT" + nt_name;
    return std::nullopt;
}

// Whether the two handles are of one file; none when either cannot tell.
std::optional<bool> same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    if (!GetFileInformationByHandle(a, &x) || !GetFileInformationByHandle(b, &y)) return std::nullopt;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// Reads the program's own file through the handle held since the start, at its own offset, so
// that any number of readers share the one handle.
class ImageReader final : public FileReader {
public:
    explicit ImageReader(std::shared_ptr<UniqueHandle> image) : m_image(std::move(image)) {}

    Result<size_t> read(void* buffer, size_t size) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(m_offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(m_offset >> 32);
        DWORD chunk = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
        DWORD got = 0;
        if (!ReadFile(m_image->get(), buffer, chunk, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
            return last_error("ReadFile");
        }
        m_offset += got;
        return static_cast<size_t>(got);
    }

private:
    std::shared_ptr<UniqueHandle> m_image;
    uint64_t m_offset = 0;
};

class Win32Env final : public Env {
public:
    Win32Env() { hold_own_image(); }

    std::optional<std::string> get(std::string_view name) override {
        std::wstring wide_name = wide(name);
        std::wstring buffer(256, L'\0');
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string();  // set but empty
            }
            if (length < buffer.size()) return narrow(std::wstring_view(buffer.data(), length));
            buffer.resize(length);
        }
    }

    std::optional<std::string> known_folder(KnownFolder folder) override {
        PWSTR path = nullptr;
        HRESULT result = SHGetKnownFolderPath(folder_id(folder), 0, nullptr, &path);
        std::optional<std::string> text;
        if (SUCCEEDED(result) && path) text = narrow_strict(path);
        CoTaskMemFree(path);  // also after a failure, when the shell handed back a buffer
        return text;
    }

    std::string temp_dir() override {
        auto path = grow_read(MAX_PATH + 1, [](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
        return path ? winpath::normalize(narrow(*path)) : std::string();
    }

    std::string exe_path() override {
        std::wstring buffer(MAX_PATH, L'\0');
        for (int attempt = 0; attempt < 8; ++attempt) {
            DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) return {};
            if (length < buffer.size()) return narrow(std::wstring_view(buffer.data(), length));
            buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
        }
        return {};
    }

    std::string computer_name() override {
        wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = static_cast<DWORD>(std::size(buffer));
        if (!GetComputerNameW(buffer, &size)) return {};
        return narrow(std::wstring_view(buffer, size));
    }

    std::string dns_host_name() override {
        DWORD size = 0;
        GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
        if (size == 0) return {};
        std::wstring buffer(size, L'\0');
        if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) return {};
        buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
        auto name = text::utf8_from_utf16_strict(std::u16string(buffer.begin(), buffer.end()));
        return name.value_or(std::string());
    }

    std::string user_name() override {
        std::wstring buffer(UNLEN + 1, L'\0');
        DWORD size = static_cast<DWORD>(buffer.size());
        if (!GetUserNameW(buffer.data(), &size)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
            buffer.resize(size);
            if (!GetUserNameW(buffer.data(), &size)) return {};
        }
        // The size counts the terminating NUL.
        return narrow(std::wstring_view(buffer.data(), size > 0 ? size - 1 : 0));
    }

    uint16_t user_ui_language() override { return GetUserDefaultUILanguage(); }

    std::optional<SessionUser> session_user() override { return win32::session_user(); }

    Result<std::unique_ptr<FileReader>> open_own_image() override {
        if (!m_image) return Error::from_code(ErrorCode::NotFound, "the program's own file");
        return std::unique_ptr<FileReader>(new ImageReader(m_image));
    }

    std::string resolve_indirect_string(std::string_view text) override {
        if (text.empty()) return {};
        if (text.front() != '@') return std::string(text);
        std::wstring source = wide(text);
        std::vector<wchar_t> buffer(1024, L'\0');
        if (FAILED(SHLoadIndirectString(source.c_str(), buffer.data(), static_cast<UINT>(buffer.size()), nullptr)))
            return {};
        buffer.back() = L'\0';
        return narrow(buffer.data());
    }

private:
    // Opens the file this process started from, sharing it for reading only: while the program
    // runs, nobody renames, replaces or deletes it. The path may already name another file (the
    // image renamed away and a file put in its place before this open), so the handle is kept
    // only when it is the file the image is mapped from.
    void hold_own_image() {
        std::wstring path = wide(exe_path());
        if (path.empty()) return;
        auto image = std::make_shared<UniqueHandle>(CreateFileW(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!image->valid()) return;
        // The image's own name now; while the handle is held, the file at the path cannot move, so
        // the image is that file exactly when its name leads to it. Without that name nothing
        // tells: the handle is not kept, and open_own_image fails as when the file cannot be opened.
        auto mapped = grow_read(MAX_PATH + 1, [](wchar_t* buffer, DWORD size) {
            return K32GetMappedFileNameW(GetCurrentProcess(), GetModuleHandleW(nullptr), buffer, size);
        });
        if (!is_mapped_file(image->get(), mapped)) return;
        m_image = std::move(image);
    }

    std::shared_ptr<UniqueHandle> m_image;
};

}  // namespace

bool is_mapped_file(HANDLE file, const std::optional<std::wstring>& mapped) {
    auto path = mapped ? openable(*mapped) : std::nullopt;
    if (!path) return false;
    UniqueHandle named(CreateFileW(path->c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    return named.valid() && same_file(named.get(), file) == true;
}

std::unique_ptr<Env> make_env() { return std::make_unique<Win32Env>(); }

}  // namespace orvik::platform::win32
