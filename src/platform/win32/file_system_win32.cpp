#include "platform/win32/win32_util.h"

#include <winioctl.h>
#include <winternl.h>

#include <cstring>

#include "platform/file_system.h"
#include "platform/win32/delete_as_is_win32.h"
#include "platform/win32/folder_security_win32.h"
#include "platform/win32/services_win32.h"

namespace orvik::platform::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
constexpr uint32_t kTagMountPoint = 0xA0000003;
constexpr uint32_t kTagSymlink = 0xA000000C;

FileKind kind_of(DWORD attributes, DWORD reparse_tag) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (reparse_tag == kTagMountPoint) return FileKind::Junction;
        // Symbolic links and the other name surrogates point elsewhere: never follow them.
        if (reparse_tag == kTagSymlink || IsReparseTagNameSurrogate(reparse_tag)) return FileKind::Symlink;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::File;
}

FileStat stat_from(DWORD attributes, DWORD reparse_tag, const FILETIME& created, const FILETIME& accessed,
                   const FILETIME& written, uint64_t size) {
    FileStat st;
    st.kind = kind_of(attributes, reparse_tag);
    st.attributes = attributes;
    st.size = st.kind == FileKind::File ? size : 0;
    st.created_ns = filetime_to_unix_ns(created);
    st.accessed_ns = filetime_to_unix_ns(accessed);
    st.modified_ns = filetime_to_unix_ns(written);
    return st;
}

uint64_t join64(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// A time as the handle's information classes give it, as the FILETIME stat_from takes.
FILETIME filetime(const LARGE_INTEGER& value) {
    return FILETIME{static_cast<DWORD>(value.QuadPart & 0xFFFFFFFF), static_cast<DWORD>(value.QuadPart >> 32)};
}

UniqueHandle open_no_follow(const std::wstring& path, DWORD access) {
    return UniqueHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kNoFollow, nullptr));
}

// The file at `native` written with `bytes`, made or opened as `disposition` says.
Status write_to(const std::wstring& native, std::string_view bytes, Flush flush, DWORD disposition,
                SECURITY_ATTRIBUTES* security) {
    UniqueHandle handle(
        CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return last_error("CreateFileW");
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(bytes.size() > 0x40000000 ? 0x40000000 : bytes.size());
        DWORD written = 0;
        if (!WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr)) return last_error("WriteFile");
        bytes.remove_prefix(written);
    }
    if (flush == Flush::Yes && !FlushFileBuffers(handle.get())) return last_error("FlushFileBuffers");
    if (!CloseHandle(handle.release())) return last_error("CloseHandle");
    return {};
}

// For files that cannot be opened at all (the page file, for one): the directory entry.
Result<FileStat> stat_from_listing(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return last_error("FindFirstFileExW");
    FindClose(find);
    return stat_from(data.dwFileAttributes, data.dwReserved0, data.ftCreationTime, data.ftLastAccessTime,
                     data.ftLastWriteTime, join64(data.nFileSizeHigh, data.nFileSizeLow));
}

class Win32FileReader final : public FileReader {
public:
    explicit Win32FileReader(UniqueHandle handle) : m_handle(std::move(handle)) {}

    Result<size_t> read(void* buffer, size_t size) override {
        DWORD chunk = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
        DWORD got = 0;
        if (!ReadFile(m_handle.get(), buffer, chunk, &got, nullptr)) return last_error("ReadFile");
        return static_cast<size_t>(got);
    }

    Result<FileStat> stat() override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(m_handle.get(), &info)) return last_error("GetFileInformationByHandle");
        // The handle was opened through any link, so this is the file itself.
        FileStat st = stat_from(info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT), 0,
                                info.ftCreationTime, info.ftLastAccessTime, info.ftLastWriteTime,
                                join64(info.nFileSizeHigh, info.nFileSizeLow));
        st.attributes = info.dwFileAttributes;
        st.volume_id = info.dwVolumeSerialNumber;
        st.file_id = join64(info.nFileIndexHigh, info.nFileIndexLow);
        st.link_count = info.nNumberOfLinks;
        return st;
    }

    Result<bool> admin_only() override { return admin_only_file(m_handle.get()); }

private:
    UniqueHandle m_handle;
};

struct CopyProgress {
    const std::function<void(uint64_t)>* callback;
    bool called = false;
};

DWORD CALLBACK copy_progress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                             HANDLE, HANDLE, LPVOID data) {
    auto* progress = static_cast<CopyProgress*>(data);
    progress->called = true;
    if (progress->callback && *progress->callback) (*progress->callback)(static_cast<uint64_t>(transferred.QuadPart));
    return PROGRESS_CONTINUE;
}

void put16(std::vector<uint8_t>& buffer, size_t offset, uint16_t value) {
    buffer[offset] = static_cast<uint8_t>(value & 0xFF);
    buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get16(const uint8_t* data) { return static_cast<uint16_t>(data[0] | (data[1] << 8)); }
uint32_t get32(const uint8_t* data) { return get16(data) | (static_cast<uint32_t>(get16(data + 2)) << 16); }

// Entries removed by name relative to the folder's open handle (NtOpenFile with a root
// directory), then deleted through their own handle.
class Win32OpenFolder final : public OpenFolder {
public:
    explicit Win32OpenFolder(UniqueHandle folder) : m_folder(std::move(folder)) {}

    Status remove_file(std::string_view name) override { return remove(name, false, nullptr); }
    Status remove_file_even_read_only(std::string_view name) override { return remove(name, true, nullptr); }
    // The size and last write are read from the handle the deletion is set on, so the file
    // compared is the file removed.
    Result<bool> remove_file_as_seen(std::string_view name, const FileVersion& seen) override {
        bool same = false;
        TRY_STATUS(remove(name, true, &seen, &same));
        return same;
    }
    // The identity, size and last write are read from the handle the deletion is set on. Where
    // the system cannot delete a read-only file as it is (Windows before 1809, FAT, Wine), one
    // that is its only name goes with the attribute cleared through that handle.
    Result<bool> remove_file_checked(std::string_view name, const FileIdentity& identity,
                                     const FileVersion& seen) override {
        UniqueHandle file = TRY(open_entry("remove_file", name,
                                           DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                           FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT));
        FileStat st = TRY(stat_of(file.get()));
        auto now = identity_of_handle(file.get());
        if (!same_version(st, seen) || !now.ok() || !(*now == identity)) return false;
        Status gone = delete_as_is(file.get(), st.attributes, false);
        if (!gone.ok() && gone.error().is(ErrorCode::ReadOnlyAsIs) && st.link_count == 1)
            gone = clear_and_delete(file.get(), st.attributes);
        TRY_STATUS(gone);
        return true;
    }

    Result<FileStat> stat(std::string_view name) override {
        UniqueHandle file = TRY(open_entry("stat", name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                           FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT));
        return stat_of(file.get());
    }

    Result<std::unique_ptr<FileReader>> open_read(std::string_view name) override {
        // What open_read's CreateFileW asks for, relative to the folder's handle.
        UniqueHandle file = TRY(open_entry("open_read", name, FILE_GENERIC_READ,
                                           FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | FILE_SYNCHRONOUS_IO_NONALERT));
        return std::unique_ptr<FileReader>(std::make_unique<Win32FileReader>(std::move(file)));
    }

    Result<std::vector<DirEntry>> list() override {
        std::vector<DirEntry> entries;
        std::vector<uint8_t> buffer(64 * 1024);
        for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
            if (!GetFileInformationByHandleEx(m_folder.get(), kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
                if (GetLastError() == ERROR_NO_MORE_FILES) return entries;
                return last_error("GetFileInformationByHandleEx");
            }
            for (size_t at = 0;;) {
                const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
                std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") {
                    // A reparse point's tag comes in the EA size field.
                    FileStat st = stat_from(info->FileAttributes, info->EaSize, filetime(info->CreationTime),
                                            filetime(info->LastAccessTime), filetime(info->LastWriteTime),
                                            static_cast<uint64_t>(info->EndOfFile.QuadPart));
                    st.file_id = static_cast<uint64_t>(info->FileId.QuadPart);
                    entries.push_back({narrow(name), st});
                }
                if (info->NextEntryOffset == 0) break;
                at += info->NextEntryOffset;
            }
        }
    }

    Result<std::unique_ptr<OpenFolder>> open_folder(std::string_view name, const FileStat& listed) override {
        UniqueHandle folder =
            TRY(open_entry("open_folder", name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT));
        FileStat opened = TRY(identity_of_entry(folder.get()));
        // A junction or folder link in the folder's place is refused, not entered.
        if (opened.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Error::from_win32("open_folder", ERROR_DIRECTORY);
        if (!opened_as_listed(listed, opened) || !carries_name(folder.get(), name)) return not_as_listed(name);
        return std::unique_ptr<OpenFolder>(std::make_unique<Win32OpenFolder>(std::move(folder)));
    }

    // Opened as the removal opens it (a program holding the entry without sharing deletion
    // refuses that open: in use). A read-only entry is marked for deletion as it is and unmarked
    // at once: where the system refuses the mark it is refused here, unless the removal may
    // clear it first (may_clear), which this look does not do. A folder not empty yet
    // refuses any mark (its content goes first), which says nothing against it.
    Status check_removable(std::string_view name, const FileStat& listed) override {
        Opened entry = TRY(open_to_delete("check_removable", name, listed));
        if (!(entry.attributes & FILE_ATTRIBUTE_READONLY)) return {};
        Status marked = delete_as_is(entry.handle.get(), entry.attributes, false);
        if (!marked.ok()) {
            if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && marked.error().is(ErrorCode::NotEmpty)) return {};
            if (marked.error().is(ErrorCode::ReadOnlyAsIs) && may_clear(entry)) return {};
            return marked;
        }
        FILE_DISPOSITION_INFO keep{FALSE};
        if (!SetFileInformationByHandle(entry.handle.get(), FileDispositionInfo, &keep, sizeof(keep)))
            return last_error("SetFileInformationByHandle");
        return {};
    }

    // POSIX semantics where the file system takes them: the name goes when this handle closes,
    // even while another program still holds the file, so the folder above can go next.
    Status remove_as_is(std::string_view name, const FileStat& listed) override {
        Opened entry = TRY(open_to_delete("remove_as_is", name, listed));
        Status marked = delete_as_is(entry.handle.get(), entry.attributes, true);
        if (marked.ok() || !marked.error().is(ErrorCode::ReadOnlyAsIs) || !may_clear(entry)) return marked;
        return clear_and_delete(entry.handle.get(), entry.attributes);
    }

private:
    // An entry opened for deletion: its handle, its attributes, and whether the handle may
    // write attributes.
    struct Opened {
        UniqueHandle handle;
        DWORD attributes = 0;
        bool writes_attributes = false;
    };

    static bool may_clear(const Opened& entry) {
        return entry.writes_attributes && clears_read_only(entry.handle.get(), entry.attributes);
    }

    // The entry's stat from its open handle (opened as itself, so a link is described as one).
    static Result<FileStat> stat_of(HANDLE file) {
        FILE_BASIC_INFO basic{};
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
            !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
            return last_error("GetFileInformationByHandleEx");
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag)))
            return last_error("GetFileInformationByHandleEx");
        FileStat st = stat_from(basic.FileAttributes, tag.ReparseTag, filetime(basic.CreationTime),
                                filetime(basic.LastAccessTime), filetime(basic.LastWriteTime),
                                static_cast<uint64_t>(standard.EndOfFile.QuadPart));
        st.link_count = standard.NumberOfLinks;
        return st;
    }

    // With `seen`, the file goes only while it is still of that version; `same` says whether it was.
    Status remove(std::string_view name, bool even_read_only, const FileVersion* seen, bool* same = nullptr) {
        // The entry itself: a link or junction is opened, never what it points to.
        UniqueHandle file =
            TRY(open_entry("remove_file", name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT));
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (seen) {
            FileStat st = TRY(stat_of(file.get()));
            if (!same_version(st, *seen)) return {};
            *same = true;
            info.FileAttributes = st.attributes;
        } else if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof(info))) {
            return last_error("GetFileInformationByHandleEx");
        }
        // What DeleteFileW refuses: a folder that is not a link, and a read-only file.
        if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return Error(ErrorCode::IsADirectory, win32_error_text(ERROR_ACCESS_DENIED), "DeleteFileW");
        if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (info.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
            // The system deletes it as it is where it knows the flag; elsewhere (older
            // Windows, Wine) the file is refused as before.
            if (even_read_only && delete_as_is(file.get(), info.FileAttributes, false).ok()) return {};
            return Error::from_win32("DeleteFileW", ERROR_ACCESS_DENIED);
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition)))
            return last_error("SetFileInformationByHandle");
        return {};
    }

    // The entry itself for deletion (a link or junction opened, never what it leads to), with
    // its attributes; refused unless the handle shows what the listing showed. It is asked for
    // the access clear_and_delete needs as well; where that is refused, without it.
    Result<Opened> open_to_delete(const char* call, std::string_view name, const FileStat& listed) {
        constexpr ACCESS_MASK kAccess = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
        constexpr ULONG kOptions = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
        Opened entry;
        auto opened = open_entry(call, name, kAccess | FILE_WRITE_ATTRIBUTES, kOptions);
        entry.writes_attributes = opened.ok();
        if (!opened.ok() && !opened.error().is(ErrorCode::AccessDenied)) return opened.release_error();
        entry.handle = opened.ok() ? std::move(*opened) : TRY(open_entry(call, name, kAccess, kOptions));
        FileStat seen = TRY(identity_of_entry(entry.handle.get()));
        if (!opened_as_listed(listed, seen) || !carries_name(entry.handle.get(), name)) return not_as_listed(name);
        entry.attributes = seen.attributes;
        return entry;
    }

    // What an entry's handle shows of it to compare with its listing: its attributes, kind
    // (reparse tag aside), volume and file id. The 64-bit file id, as FILE_ID_BOTH_DIR_INFO's.
    static Result<FileStat> identity_of_entry(HANDLE entry) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(entry, &info)) return last_error("GetFileInformationByHandle");
        FileStat st;
        st.kind = kind_of(info.dwFileAttributes, 0);
        st.attributes = info.dwFileAttributes;
        st.volume_id = info.dwVolumeSerialNumber;
        st.file_id = join64(info.nFileIndexHigh, info.nFileIndexLow);
        return st;
    }

    // Whether the handle's own name ends in `name`. Wine opens what a Unix link to a file leads
    // to and shows that file alike in the listing and through the handle; only the name the
    // handle carries is then the target's. On Windows it is the name the entry was opened by.
    static bool carries_name(HANDLE entry, std::string_view name) {
        std::vector<uint8_t> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
        if (!GetFileInformationByHandleEx(entry, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())))
            return false;
        const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
        std::wstring_view path(info->FileName, info->FileNameLength / sizeof(wchar_t));
        std::wstring_view own = path.substr(path.find_last_of(L'\\') + 1);
        std::wstring expected = wide(name);
        return CompareStringOrdinal(own.data(), static_cast<int>(own.size()), expected.data(),
                                    static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
    }

    // NtOpenFile of the plain name `name` with the folder's handle as its root.
    Result<UniqueHandle> open_entry(const char* call, std::string_view name, ACCESS_MASK access, ULONG options) {
        std::wstring relative = wide(name);
        if (relative.empty() || relative == L"." || relative == L".." ||
            relative.find_first_of(L"\\/") != std::wstring::npos || relative.find(L'\0') != std::wstring::npos ||
            relative.size() > 32767)
            return Error::from_win32(call, ERROR_INVALID_NAME);
        UNICODE_STRING text;
        text.Buffer = relative.data();
        text.Length = static_cast<USHORT>(relative.size() * sizeof(wchar_t));
        text.MaximumLength = text.Length;
        OBJECT_ATTRIBUTES object;
        InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, m_folder.get(), nullptr);
        IO_STATUS_BLOCK io{};
        HANDLE raw = nullptr;
        NTSTATUS status = NtOpenFile(&raw, access, &object, &io, kShareAll, options);
        if (status < 0) return Error::from_win32("NtOpenFile", RtlNtStatusToDosError(status));
        return UniqueHandle(raw);
    }

    UniqueHandle m_folder;
};

class Win32FileSystem final : public FileSystem {
public:
    Result<std::unique_ptr<OpenFolder>> open_folder(std::string_view path) override {
        UniqueHandle folder = open_no_follow(native_path(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
        if (!folder.valid()) return last_error("CreateFileW");
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &info, sizeof(info)))
            return last_error("GetFileInformationByHandleEx");
        // A link or junction in the folder's place is refused, not entered.
        if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return Error::from_win32("open_folder", ERROR_DIRECTORY);
        return std::unique_ptr<OpenFolder>(std::make_unique<Win32OpenFolder>(std::move(folder)));
    }

    Result<bool> admin_only_folder(std::string_view path) override { return win32::admin_only_folder(native_path(path)); }
    Result<bool> create_admin_folder(std::string_view path) override {
        return win32::create_admin_folder(native_path(path));
    }

    Result<FileStat> stat(std::string_view path) override {
        std::wstring native = native_path(path);
        UniqueHandle handle = open_no_follow(native, FILE_READ_ATTRIBUTES);
        if (!handle.valid()) {
            DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
                auto listed = stat_from_listing(native);
                if (listed.ok()) return listed;
            }
            return Error::from_win32("CreateFileW", error);
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle.get(), &info)) return last_error("GetFileInformationByHandle");
        DWORD tag = 0;
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            FILE_ATTRIBUTE_TAG_INFO tag_info{};
            if (GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag_info, sizeof(tag_info)))
                tag = tag_info.ReparseTag;
        }
        FileStat st = stat_from(info.dwFileAttributes, tag, info.ftCreationTime, info.ftLastAccessTime,
                                info.ftLastWriteTime, join64(info.nFileSizeHigh, info.nFileSizeLow));
        st.volume_id = info.dwVolumeSerialNumber;
        st.file_id = join64(info.nFileIndexHigh, info.nFileIndexLow);
        st.link_count = info.nNumberOfLinks;
        return st;
    }

    Result<std::vector<DirEntry>> list(std::string_view folder) override {
        std::wstring native = native_path(folder);
        std::wstring pattern = native;
        if (!pattern.empty() && pattern.back() != L'\\') pattern.push_back(L'\\');
        pattern.push_back(L'*');
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
        std::vector<DirEntry> entries;
        if (find == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            // An empty drive root has not even "." to report.
            if (error == ERROR_FILE_NOT_FOUND) {
                DWORD attributes = GetFileAttributesW(native.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return entries;
            }
            return Error::from_win32("FindFirstFileExW", error);
        }
        do {
            std::wstring_view name(data.cFileName);
            if (name == L"." || name == L"..") continue;
            entries.push_back({narrow(name), stat_from(data.dwFileAttributes, data.dwReserved0, data.ftCreationTime,
                                                       data.ftLastAccessTime, data.ftLastWriteTime,
                                                       join64(data.nFileSizeHigh, data.nFileSizeLow))});
        } while (FindNextFileW(find, &data));
        // An error in mid-listing ends it; what was listed stands.
        FindClose(find);
        return entries;
    }

    Result<std::unique_ptr<FileReader>> open_read(std::string_view path) override {
        UniqueHandle handle(CreateFileW(native_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!handle.valid()) return last_error("CreateFileW");
        return std::unique_ptr<FileReader>(std::make_unique<Win32FileReader>(std::move(handle)));
    }

    Result<std::unique_ptr<FileReader>> open_regular_file(std::string_view path) override {
        // A link or junction at the end is opened as itself and refused below; opening a pipe
        // never waits (a busy one fails), and GetFileType tells it and a device from a file.
        UniqueHandle handle(CreateFileW(native_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!handle.valid()) return last_error("CreateFileW");
        auto refused = [] { return Error::from_code(ErrorCode::AccessDenied, "open_regular_file"); };
        if (GetFileType(handle.get()) != FILE_TYPE_DISK) return refused();
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle.get(), &info)) return last_error("GetFileInformationByHandle");
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return refused();
        return std::unique_ptr<FileReader>(std::make_unique<Win32FileReader>(std::move(handle)));
    }

    Result<std::string> read_file(std::string_view path) override {
        UniqueHandle handle(CreateFileW(native_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!handle.valid()) return last_error("CreateFileW");
        std::string content;
        LARGE_INTEGER size{};
        if (GetFileSizeEx(handle.get(), &size) && size.QuadPart > 0) content.reserve(static_cast<size_t>(size.QuadPart));
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(handle.get(), buffer, sizeof(buffer), &got, nullptr)) return last_error("ReadFile");
            if (got == 0) break;
            content.append(buffer, got);
        }
        return content;
    }

    Status write_file(std::string_view path, std::string_view bytes, Flush flush) override {
        return write_to(native_path(path), bytes, flush, CREATE_ALWAYS, nullptr);
    }

    // CREATE_NEW: a file that exists would keep its own descriptor.
    Status write_admin_file(std::string_view path, std::string_view bytes) override {
        LocalDescriptor descriptor = TRY(descriptor_of(kAdminOnlyFile));
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
        return write_to(native_path(path), bytes, Flush::Yes, CREATE_NEW, &security);
    }

    Status remove_file(std::string_view path) override {
        std::wstring native = native_path(path);
        DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return last_error("GetFileAttributesW");
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or folder link is removed as itself; RemoveDirectoryW never enters it.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                if (!RemoveDirectoryW(native.c_str())) return last_error("RemoveDirectoryW");
                return {};
            }
            return Error(ErrorCode::IsADirectory, win32_error_text(ERROR_ACCESS_DENIED), "DeleteFileW");
        }
        if (!DeleteFileW(native.c_str())) return last_error("DeleteFileW");
        return {};
    }

    Status remove_directory(std::string_view path) override {
        if (!RemoveDirectoryW(native_path(path).c_str())) return last_error("RemoveDirectoryW");
        return {};
    }

    Status create_directory(std::string_view path) override {
        if (!CreateDirectoryW(native_path(path).c_str(), nullptr)) return last_error("CreateDirectoryW");
        return {};
    }

    Status rename(std::string_view from, std::string_view to, Replace replace) override {
        DWORD flags = replace == Replace::Yes ? MOVEFILE_REPLACE_EXISTING : 0;
        if (!MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), flags)) return last_error("MoveFileExW");
        return {};
    }

    Status copy_file(std::string_view from, std::string_view to,
                     const std::function<void(uint64_t)>& progress) override {
        CopyProgress data{&progress};
        std::wstring target = native_path(to);
        if (!CopyFileExW(native_path(from).c_str(), target.c_str(), copy_progress, &data, nullptr,
                         COPY_FILE_FAIL_IF_EXISTS))
            return last_error("CopyFileExW");
        // Some implementations (Wine) never call the routine: report the whole file once.
        if (!data.called && progress) {
            WIN32_FILE_ATTRIBUTE_DATA copied;
            if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &copied))
                progress(join64(copied.nFileSizeHigh, copied.nFileSizeLow));
        }
        return {};
    }

    Status set_attributes(std::string_view path, uint32_t attributes) override {
        // Through a handle opened on the path itself, so a link's own attributes change.
        UniqueHandle handle = open_no_follow(native_path(path), FILE_WRITE_ATTRIBUTES);
        if (!handle.valid()) return last_error("CreateFileW");
        FILE_BASIC_INFO info{};
        info.FileAttributes = attributes & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // 0 would mean "unchanged"
        if (!SetFileInformationByHandle(handle.get(), FileBasicInfo, &info, sizeof(info)))
            return last_error("SetFileInformationByHandle");
        return {};
    }

    Status create_junction(std::string_view path, std::string_view target) override {
        if (target.empty()) return Error::from_code(ErrorCode::InvalidArgument, "create_junction");
        std::wstring target_wide = strip_verbatim(wide(target));
        DWORD needed = GetFullPathNameW(target_wide.c_str(), 0, nullptr, nullptr);
        if (needed == 0) return last_error("GetFullPathNameW");
        std::wstring full(needed, L'\0');
        DWORD length = GetFullPathNameW(target_wide.c_str(), needed, full.data(), nullptr);
        if (length == 0 || length >= needed) return last_error("GetFullPathNameW");
        full.resize(length);
        while (!full.empty() && full.back() == L'\\') full.pop_back();

        std::wstring substitute = L"\\??\\" + full;
        const size_t s = substitute.size(), p = full.size();
        const size_t data_length = 2 * (s + p) + 12;
        if (data_length > 16376) return Error::from_code(ErrorCode::InvalidArgument, "create_junction");
        // The mount-point REPARSE_DATA_BUFFER: tag, lengths, then both names with their NULs.
        std::vector<uint8_t> buffer(data_length + 8, 0);
        put16(buffer, 0, static_cast<uint16_t>(kTagMountPoint & 0xFFFF));
        put16(buffer, 2, static_cast<uint16_t>(kTagMountPoint >> 16));
        put16(buffer, 4, static_cast<uint16_t>(data_length));
        put16(buffer, 8, 0);                                  // substitute name offset
        put16(buffer, 10, static_cast<uint16_t>(2 * s));      // substitute name length
        put16(buffer, 12, static_cast<uint16_t>(2 * s + 2));  // print name offset
        put16(buffer, 14, static_cast<uint16_t>(2 * p));      // print name length
        for (size_t i = 0; i < s; ++i) put16(buffer, 16 + 2 * i, static_cast<uint16_t>(substitute[i]));
        for (size_t i = 0; i < p; ++i) put16(buffer, 16 + 2 * s + 2 + 2 * i, static_cast<uint16_t>(full[i]));

        std::wstring link = native_path(path);
        if (!CreateDirectoryW(link.c_str(), nullptr)) return last_error("CreateDirectoryW");
        UniqueHandle handle(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kNoFollow, nullptr));
        DWORD error = 0;
        const char* failed = "CreateFileW";
        if (!handle.valid()) {
            error = GetLastError();
        } else {
            DWORD returned = 0;
            if (!DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
                error = GetLastError();
                failed = "DeviceIoControl";
            }
            handle.reset();
        }
        if (error != 0) {
            // Leave no half-made junction behind.
            RemoveDirectoryW(link.c_str());
            return Error::from_win32(failed, error);
        }
        return {};
    }

    Result<std::string> read_junction(std::string_view path) override {
        std::wstring native = native_path(path);
        DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return last_error("GetFileAttributesW");
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return Error::from_win32("read_junction", ERROR_NOT_A_REPARSE_POINT);
        UniqueHandle handle = open_no_follow(native, 0);
        if (!handle.valid()) return last_error("CreateFileW");
        std::vector<uint8_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
        DWORD returned = 0;
        if (!DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &returned, nullptr))
            return last_error("DeviceIoControl");
        if (returned < 16) return Error::from_win32("read_junction", ERROR_INVALID_REPARSE_DATA);
        uint32_t tag = get32(buffer.data());
        // Symbolic links carry a flags field before their names.
        size_t names_at = tag == kTagMountPoint ? 16 : tag == kTagSymlink ? 20 : 0;
        if (names_at == 0) return Error::from_win32("read_junction", ERROR_NOT_A_REPARSE_POINT);
        size_t offset = get16(buffer.data() + 8), length = get16(buffer.data() + 10);
        if (names_at + offset + length > returned) return Error::from_win32("read_junction", ERROR_INVALID_REPARSE_DATA);
        std::wstring name(length / 2, L'\0');
        std::memcpy(name.data(), buffer.data() + names_at + offset, length - length % 2);
        if (name.compare(0, 4, L"\\??\\") == 0) name.erase(0, 4);
        return narrow(name);
    }

    Result<std::string> final_path(std::string_view path) override {
        auto resolved = TRY(final_native_path(native_path(path)));
        return narrow(strip_verbatim(resolved));
    }
};

}  // namespace

Result<std::wstring> final_native_path(const std::wstring& native) {
    UniqueHandle handle(
        CreateFileW(native.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return last_error("CreateFileW");
    return final_handle_path(handle.get());
}

Result<std::wstring> final_handle_path(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return last_error("GetFinalPathNameByHandleW");
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

Result<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return last_error("GetFileInformationByHandle");
    // The file index holds the NTFS sequence number in its top 16 bits: a reused index differs.
    return FileIdentity{info.dwVolumeSerialNumber, join64(info.nFileIndexHigh, info.nFileIndexLow)};
}

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<Win32FileSystem>(); }

}  // namespace orvik::platform::win32
