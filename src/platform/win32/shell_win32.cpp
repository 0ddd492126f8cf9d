#include "platform/win32/win32_util.h"

#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/recycle_record.h"
#include "platform/shell.h"
#include "platform/win32/services_win32.h"

namespace orvik::platform::win32 {
namespace {

// The shell wants COM on the calling thread; it stays initialised until the thread ends.
void ensure_com() {
    thread_local bool initialised = false;
    if (!initialised) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        initialised = true;
    }
}

// The drive letter of "C:..." or "\\?\C:..." as "C:\"; empty for any other path.
std::wstring drive_root(std::string_view path) {
    std::wstring w = wide(path);
    if (w.compare(0, 4, L"\\\\?\\") == 0) w.erase(0, 4);
    if (w.size() >= 2 && w[1] == L':' && ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z')))
        return std::wstring{w[0], L':', L'\\'};
    return {};
}

// The current user's SID as text ("S-1-5-21-..."): the name of their folder in each bin.
std::wstring user_sid_text() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    std::wstring out;
    if (needed && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

// The root of each fixed drive ("C:\\"): the drives that keep a Recycle Bin.
std::vector<std::wstring> fixed_drive_roots() {
    std::vector<std::wstring> roots;
    DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if (!(drives & (1u << (letter - L'A')))) continue;
        std::wstring root{letter, L':', L'\\'};
        if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) roots.push_back(root);
    }
    return roots;
}

// The current user's folder in the bin of each fixed drive ("C:\\$Recycle.Bin\\S-1-5-21-...\\").
std::vector<std::wstring> user_bin_folders() {
    std::vector<std::wstring> folders;
    std::wstring sid = user_sid_text();
    if (sid.empty()) return folders;
    for (const std::wstring& root : fixed_drive_roots()) folders.push_back(root + L"$Recycle.Bin\\" + sid + L"\\");
    return folders;
}

// A small file's bytes (a bin record is well under 64 KiB); empty when it cannot be read.
std::string read_small_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes(65536, '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

class DeleteBitmap {
public:
    explicit DeleteBitmap(HBITMAP bitmap) : m_bitmap(bitmap) {}
    ~DeleteBitmap() {
        if (m_bitmap) DeleteObject(m_bitmap);
    }
    DeleteBitmap(const DeleteBitmap&) = delete;
    DeleteBitmap& operator=(const DeleteBitmap&) = delete;

private:
    HBITMAP m_bitmap;
};

// A bitmap's pixels as 32-bit BGRA rows, top to bottom; empty when they cannot be read.
std::vector<uint8_t> read_pixels(HBITMAP bitmap, LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows == 0) pixels.clear();
    return pixels;
}

class Win32Shell final : public Shell {
    Result<std::unique_ptr<OpenFolder>> hold_user_bin_folder(const std::string& root, const std::string& sid) {
        auto drive = TRY(m_fs->open_folder(root));
        auto bin = TRY(open_listed_folder(*drive, "$Recycle.Bin"));
        return open_listed_folder(*bin, sid);
    }

    std::unique_ptr<FileSystem> m_fs = make_file_system();

public:
    Result<RecycleBinInfo> recycle_bin_info() override {
        ensure_com();
        SHQUERYRBINFO info{};
        info.cbSize = sizeof(info);
        HRESULT result = SHQueryRecycleBinW(nullptr, &info);
        if (FAILED(result)) return hresult_error("SHQueryRecycleBinW", result);
        return RecycleBinInfo{static_cast<uint64_t>(info.i64Size), static_cast<uint64_t>(info.i64NumItems)};
    }

    std::vector<RecycledItem> recycle_bin_items() override {
        std::vector<RecycledItem> items;
        for (const std::wstring& folder : user_bin_folders()) {
            WIN32_FIND_DATAW found{};
            HANDLE search = FindFirstFileExW((folder + L"$I*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                             nullptr, 0);
            if (search == INVALID_HANDLE_VALUE) continue;
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                if (auto item = parse_recycle_record(read_small_file(folder + found.cFileName)))
                    items.push_back(std::move(*item));
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        return items;
    }

    Status empty_recycle_bin() override {
        ensure_com();
        HRESULT result = SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
        if (FAILED(result)) return hresult_error("SHEmptyRecycleBinW", result);
        return {};
    }

    // Each user's bin folder is held from the drive's root down, a link in the place of the bin
    // or of the user's folder refused, each folder opened only as its parent's listing shows it;
    // everything below is opened relative to the folder held above it (Win32OpenFolder).
    LeftInBin delete_left_in_recycle_bin() override {
        LeftInBin left;
        const std::string sid = narrow(user_sid_text());
        if (sid.empty()) {
            left.unreached = Error::from_code(ErrorCode::AccessDenied, "the user's Recycle Bin folders");
            return left;
        }
        for (const std::wstring& root : fixed_drive_roots()) {
            auto folder = hold_user_bin_folder(narrow(root), sid);
            // A drive without the user's bin folder has nothing of theirs to empty.
            if (!folder.ok() && (folder.error().is(ErrorCode::NotFound) || folder.error().is(ErrorCode::NotADirectory)))
                continue;
            add_to(left, folder.ok() ? remove_recycle_bin_items(**folder, true)
                                     : Result<std::vector<StayedItem>>(folder.release_error()));
        }
        return left;
    }

    Status send_to_recycle_bin(std::string_view path,
                               const std::optional<RecycleCheck>& checked = std::nullopt) override {
        ensure_com();
        std::wstring native = native_path(path);
        size_t slash = native.find_last_of(L'\\');
        if (path.empty() || slash == std::wstring::npos || slash + 1 == native.size())
            return Error::from_win32("SHFileOperationW", ERROR_INVALID_PARAMETER);
        // The entry itself, a link or junction at its end not followed (a link is recycled as
        // itself), held open until the shell has moved it. Attributes only: the handle takes
        // part in no sharing check, so the shell's own opens are not refused because of it.
        constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
        UniqueHandle entry(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kNoFollow,
                                       nullptr));
        if (!entry.valid()) return last_error("CreateFileW");
        if (checked) {
            auto now = TRY(identity_of_handle(entry.get()));
            if (!(now == checked->file)) return changed_since_checked(path);
            if (checked->folder) {
                UniqueHandle folder(CreateFileW(native.substr(0, slash + 1).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                                nullptr, OPEN_EXISTING, kNoFollow, nullptr));
                if (!folder.valid()) return changed_since_checked(path);
                auto folder_now = identity_of_handle(folder.get());
                if (!folder_now.ok() || !(*folder_now == *checked->folder)) return changed_since_checked(path);
            }
        }
        // The shell takes paths only: it is given the path the open entry has now, with every
        // link and junction on the way resolved, so it goes to the bin of the drive it really
        // lies on. A folder on the way swapped between this and the shell's own move is not
        // caught here.
        std::wstring from = strip_verbatim(TRY(final_handle_path(entry.get())));
        // The shell takes a list of paths ended by an empty one, and no verbatim prefix.
        from.push_back(L'\0');
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();  // the string's own NUL makes the second
        // FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI |
        // FOF_WANTNUKEWARNING: no window or question, and a warning before a file would be
        // destroyed instead of recycled.
        operation.fFlags = 0x4654;
        int result = SHFileOperationW(&operation);
        if (result != 0) {
            // Small codes are Win32 errors; the shell's own codes have no system text.
            if (result < 0x71) return Error::from_win32("SHFileOperationW", static_cast<DWORD>(result));
            char text[96];
            std::snprintf(text, sizeof(text), "The shell could not delete the file. (shell error 0x%X)", result);
            return Error(ErrorCode::Io, text, "SHFileOperationW");
        }
        if (operation.fAnyOperationsAborted) return Error::from_win32("SHFileOperationW", ERROR_CANCELLED);
        return {};
    }

    bool has_recycle_bin(std::string_view path) override {
        std::wstring root = drive_root(path);
        return !root.empty() && GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
    }

    Status clear_clipboard() override {
        if (!OpenClipboard(nullptr)) return last_error("OpenClipboard");
        Status status;
        if (!EmptyClipboard()) status = last_error("EmptyClipboard");
        CloseClipboard();
        return status;
    }

    std::optional<IconImage> file_icon(std::string_view path) override {
        ensure_com();
        std::wstring target = plain_path(path);
        // A path that does not exist (or a bare name) gets the icon of its file type.
        UINT flags = SHGFI_ICON;
        if (GetFileAttributesW(native_path(path).c_str()) == INVALID_FILE_ATTRIBUTES) flags |= SHGFI_USEFILEATTRIBUTES;
        SHFILEINFOW info{};
        if (SHGetFileInfoW(target.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags) == 0) return std::nullopt;
        if (!info.hIcon || info.hIcon == INVALID_HANDLE_VALUE) return std::nullopt;
        struct IconGuard {
            HICON icon;
            ~IconGuard() { DestroyIcon(icon); }
        } icon_guard{info.hIcon};

        ICONINFO icon{};
        if (!GetIconInfo(info.hIcon, &icon)) return std::nullopt;
        DeleteBitmap color_guard(icon.hbmColor), mask_guard(icon.hbmMask);
        BITMAP bitmap{};
        if (!icon.hbmColor || GetObjectW(icon.hbmColor, sizeof(bitmap), &bitmap) == 0) return std::nullopt;
        if (bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0) return std::nullopt;
        std::vector<uint8_t> pixels = read_pixels(icon.hbmColor, bitmap.bmWidth, bitmap.bmHeight);
        if (pixels.empty()) return std::nullopt;

        bool has_alpha = false;
        for (size_t i = 3; i < pixels.size(); i += 4) has_alpha |= pixels[i] != 0;
        if (!has_alpha) {
            // Drawn without an alpha channel: the mask says which pixels are transparent
            // (set bits); without a readable mask the icon is opaque.
            std::vector<uint8_t> mask =
                icon.hbmMask ? read_pixels(icon.hbmMask, bitmap.bmWidth, bitmap.bmHeight) : std::vector<uint8_t>{};
            for (size_t i = 0; i < pixels.size(); i += 4)
                pixels[i + 3] = (!mask.empty() && (mask[i] | mask[i + 1] | mask[i + 2])) ? 0 : 255;
        }
        for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA to RGBA
        return IconImage{static_cast<uint32_t>(bitmap.bmWidth), static_cast<uint32_t>(bitmap.bmHeight),
                         std::move(pixels)};
    }
};

}  // namespace

std::unique_ptr<Shell> make_shell() { return std::make_unique<Win32Shell>(); }

}  // namespace orvik::platform::win32
