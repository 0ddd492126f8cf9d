// Files of the simulated machine. Windows rules kept here: names match case-insensitively,
// links are never followed by stat/list/remove/rename, read-only files refuse writes and
// deletion, a rename does not cross drives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/posix/services_posix.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::platform::posix {
namespace {

constexpr uint32_t kDerivedBits = attr::kDirectory | attr::kReparsePoint | attr::kNormal;

Error not_reparse_point(std::string call) {
    return Error(ErrorCode::InvalidArgument, "The file or directory is not a reparse point. (os error 4390)",
                 std::move(call));
}

Error not_same_device(std::string call) {
    return Error(ErrorCode::Other, "The system cannot move the file to a different disk drive. (os error 17)",
                 std::move(call));
}

int64_t to_ns(const statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
}

int64_t to_ns(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
}

// Entries that carry stored attributes also carry the sticky bit (ignored on files, and harmless
// on the folders of one user's machine), so that a listing reads the extended attribute only of
// the few entries that have one instead of asking the file system for every entry.
constexpr mode_t kHasStoredAttributes = S_ISVTX;

// The stored attribute bits of a file or folder with the given mode; none when it has none.
std::optional<uint32_t> stored_attributes(const std::string& host, mode_t mode) {
    if (!(mode & kHasStoredAttributes)) return std::nullopt;
    char buffer[32];
    ssize_t n = ::lgetxattr(host.c_str(), kAttributesXattr, buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    buffer[n] = '\0';
    return static_cast<uint32_t>(std::strtoul(buffer, nullptr, 10));
}

Status store_attributes(const std::string& host, uint32_t bits) {
    std::string text = std::to_string(bits & ~kDerivedBits);
    if (::lsetxattr(host.c_str(), kAttributesXattr, text.data(), text.size(), 0) != 0)
        return Error::from_errno("setxattr " + host, errno);
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return Error::from_errno("stat " + host, errno);
    if (!(st.st_mode & kHasStoredAttributes) && ::chmod(host.c_str(), (st.st_mode & 07777) | kHasStoredAttributes) != 0)
        return Error::from_errno("chmod " + host, errno);
    return {};
}

// The machine's files carry no Windows owner or permissions: one whose Unix mode lets others
// write, or that another Unix account owns, stands for one that accounts other than the
// administrators can change.
bool changed_by_admins_only(const struct stat& st) {
    return (st.st_mode & S_IWOTH) == 0 && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

class PosixFileReader final : public FileReader {
public:
    PosixFileReader(int fd, const struct stat* st) : m_fd(fd), m_known(st != nullptr) {
        if (st) m_stat = *st;
    }
    ~PosixFileReader() override { ::close(m_fd); }
    // From the fstat taken at open; the attribute bits are not read (they need the path).
    Result<FileStat> stat() override {
        if (!m_known) return Error::from_code(ErrorCode::Io, "fstat");
        FileStat st;
        st.kind = S_ISREG(m_stat.st_mode) ? FileKind::File : FileKind::Other;
        st.size = static_cast<uint64_t>(m_stat.st_size);
        st.modified_ns = to_ns(m_stat.st_mtim);
        st.accessed_ns = to_ns(m_stat.st_atim);
        st.created_ns = to_ns(m_stat.st_ctim);
        // The same volume number stat() gives.
        st.volume_id = (static_cast<uint64_t>(major(m_stat.st_dev)) << 32) | minor(m_stat.st_dev);
        st.file_id = m_stat.st_ino;
        st.link_count = static_cast<uint32_t>(m_stat.st_nlink);
        return st;
    }
    // The file as it is now, not as it was at open.
    Result<bool> admin_only() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return Error::from_errno("fstat", errno);
        return S_ISREG(st.st_mode) && changed_by_admins_only(st);
    }
    Result<size_t> read(void* buffer, size_t size) override {
        for (;;) {
            ssize_t n = ::read(m_fd, buffer, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return Error::from_errno("read", errno);
        }
    }

private:
    int m_fd;
    bool m_known;
    struct stat m_stat {};
};


// A reader for a file just opened, with the metadata its handle gives; a folder is refused.
// `host` (and `name` below it, when not empty) only name the file in an error.
Result<std::unique_ptr<FileReader>> reader_for(int fd, std::string_view host, std::string_view name = {}) {
    struct stat st {};
    bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        ::close(fd);
        std::string named(host);
        if (!name.empty()) named.append("/").append(name);
        return Error::from_code(ErrorCode::AccessDenied, "open folder " + named);
    }
    return std::unique_ptr<FileReader>(new PosixFileReader(fd, known ? &st : nullptr));
}

Status write_all(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// Runs `attempt` on the host path spelled exactly as `path` and, when that fails and the path
// has another spelling on disk, on that one: paths usually come spelled as on disk, and the
// attempt itself tells whether the path exists.
template <typename Attempt>
auto on_host_path(const Machine& machine, std::string_view path, Attempt attempt) -> decltype(attempt(std::string())) {
    std::string exact = TRY(machine.exact_host(path));
    auto first = attempt(exact);
    if (first.ok()) return first;
    std::string host = TRY(machine.to_host_respelled(path));
    if (host == exact) return first;
    return attempt(host);
}

Status pwrite_all(int fd, const char* data, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

bool same_drive(std::string_view a, std::string_view b) {
    return text::iequals_ascii(winpath::drive_of(a), winpath::drive_of(b));
}

}  // namespace

// One name inside a folder: no separator, not "." or "..".
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<FileStat> PosixFileSystem::stat_host(const std::string& host, bool identity) {
    return stat_at(AT_FDCWD, host, {}, identity);
}

// `dirfd` and `name` locate the entry inside a listed folder whose host path is `folder` (an
// empty name: that folder itself); with AT_FDCWD, `folder` is the entry's whole host path.
Result<FileStat> PosixFileSystem::stat_at(int dirfd, const std::string& folder, std::string_view name,
                                          bool identity) {
    const bool whole_path = dirfd == AT_FDCWD;
    auto host = [&] { return whole_path ? folder : folder + "/" + std::string(name); };
    const std::string relative = whole_path ? std::string() : std::string(name);
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | (!whole_path && relative.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirfd, whole_path ? folder.c_str() : relative.c_str(), flags,
                STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return Error::from_errno("stat " + host(), errno);
    FileStat st;
    st.modified_ns = to_ns(sx.stx_mtime);
    st.accessed_ns = to_ns(sx.stx_atime);
    st.created_ns = (sx.stx_mask & STATX_BTIME) ? to_ns(sx.stx_btime) : to_ns(sx.stx_ctime);
    if (identity) {
        st.volume_id = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
        st.file_id = sx.stx_ino;
        st.link_count = sx.stx_nlink;
        // ext4 gives a freed inode to the next new file: the birth time tells the two apart.
        if (sx.stx_mask & STATX_BTIME) st.birth = birth_stamp(to_ns(sx.stx_btime));
    }
    mode_t mode = sx.stx_mode;
    if (S_ISLNK(mode)) {
        std::string path = host();
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        std::string text = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
        struct stat pointed {};
        bool target_dir = ::stat(path.c_str(), &pointed) == 0 && S_ISDIR(pointed.st_mode);
        bool target_file = ::stat(path.c_str(), &pointed) == 0 && !S_ISDIR(pointed.st_mode);
        // An absolute link into one of the machine's drives that does not name a file is a
        // junction; every other link is a symbolic link.
        if (!text.empty() && text[0] == '/' && m_machine.to_windows(text) && !target_file) {
            st.kind = FileKind::Junction;
            st.attributes = attr::kDirectory | attr::kReparsePoint;
        } else {
            st.kind = FileKind::Symlink;
            st.attributes = attr::kReparsePoint | (target_dir ? attr::kDirectory : 0);
        }
        return st;
    }
    std::optional<uint32_t> stored;
    // Read through the open folder when there is one, so the attributes are the entry's own.
    if (mode & kHasStoredAttributes)
        stored = stored_attributes(whole_path        ? folder
                                   : relative.empty() ? descriptor_path(dirfd) + "/."
                                                      : descriptor_path(dirfd) + "/" + relative,
                                   mode);
    if (S_ISDIR(mode)) {
        st.kind = FileKind::Directory;
        st.attributes = stored.value_or(0) | attr::kDirectory;
        return st;
    }
    st.kind = S_ISREG(mode) ? FileKind::File : FileKind::Other;
    st.size = sx.stx_size;
    st.attributes = stored.value_or(attr::kArchive);
    if (st.attributes == 0) st.attributes = attr::kNormal;
    return st;
}

Result<FileStat> PosixFileSystem::stat(std::string_view path) {
    return on_host_path(m_machine, path, [&](const std::string& host) { return stat_host(host, true); });
}

Result<std::vector<DirEntry>> PosixFileSystem::list(std::string_view folder) {
    std::string host;
    const int fd = TRY(on_host_path(m_machine, folder, [&](const std::string& candidate) -> Result<int> {
        int opened = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0) return Error::from_errno("opendir " + candidate, errno);
        host = candidate;
        return opened;
    }));
    return list_descriptor(fd, host);
}

std::vector<DirEntry> PosixFileSystem::list_descriptor(int fd, const std::string& host) {
    std::vector<DirEntry> entries;
    // getdents64 on the descriptor itself: opendir would add an fcntl and an fstat to every
    // folder, which counts where folders hold few files. An error ends the listing, as
    // readdir's did.
    alignas(8) char buffer[32'768];
    for (ssize_t got; (got = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // The identity comes with the statx the entry needs anyway.
            auto st = stat_at(fd, host, name, true);
            if (!st.ok()) continue;  // vanished meanwhile
            entries.push_back(DirEntry{std::string(name), std::move(*st)});
        }
    }
    ::close(fd);
    // NTFS lists a folder in case-insensitive name order.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(text::unicode_lower(entries[i].name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : entries[a.second].name < entries[b.second].name;
    });
    std::vector<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
    return sorted;
}

Result<std::unique_ptr<FileReader>> PosixFileSystem::open_read(std::string_view path) {
    // The open itself tells whether the exact spelling exists.
    return on_host_path(m_machine, path, [](const std::string& host) -> Result<std::unique_ptr<FileReader>> {
        int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Error::from_errno("open " + host, errno);
        return reader_for(fd, host);
    });
}

Result<std::unique_ptr<FileReader>> PosixFileSystem::open_regular_file(std::string_view path) {
    return on_host_path(m_machine, path, [](const std::string& host) -> Result<std::unique_ptr<FileReader>> {
        // O_NONBLOCK: a pipe without a writer or a device opens at once instead of waiting;
        // O_NOFOLLOW: a link at the end fails (ELOOP) instead of being followed.
        int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) return Error::from_code(ErrorCode::AccessDenied, "open link " + host);
        if (fd < 0) return Error::from_errno("open " + host, errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Error::from_code(ErrorCode::AccessDenied, "open " + host);
        }
        // Reads of a regular file wait for the disk as usual.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return std::unique_ptr<FileReader>(new PosixFileReader(fd, &st));
    });
}

Result<std::string> PosixFileSystem::read_file(std::string_view path) {
    auto reader = TRY(open_read(path));
    std::string out;
    char buffer[65536];
    for (;;) {
        size_t n = TRY(reader->read(buffer, sizeof buffer));
        if (n == 0) break;
        out.append(buffer, n);
    }
    return out;
}

Status PosixFileSystem::write_file(std::string_view path, std::string_view bytes, Flush flush) {
    std::string host = TRY(m_machine.to_host(path));
    if (auto st = stat_host(host, false); st.ok()) {
        if (st->kind != FileKind::File || (st->attributes & attr::kReadOnly))
            return Error::from_code(ErrorCode::AccessDenied, "write " + host);
    }
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Error::from_errno("open " + host, errno);
    Status written = write_all(fd, bytes.data(), bytes.size());
    if (written.ok() && flush == Flush::Yes && ::fsync(fd) != 0) written = Error::from_errno("fsync " + host, errno);
    ::close(fd);
    return written;
}

// What remove_file refuses: a folder, and a read-only file (a link goes whatever it points to).
static bool refuses_removal(const FileStat& st) {
    return st.kind == FileKind::Directory ||
           (st.kind != FileKind::Junction && st.kind != FileKind::Symlink && (st.attributes & attr::kReadOnly));
}

Status PosixFileSystem::remove_file(std::string_view path) {
    // The entry's own stat both finds the spelling on disk and decides, so the path is looked
    // up once before the unlink.
    std::string host;
    auto st = TRY(on_host_path(m_machine, path, [&](const std::string& candidate) {
        host = candidate;
        return stat_host(candidate, false);
    }));
    if (refuses_removal(st)) return Error::from_code(ErrorCode::AccessDenied, "remove " + host);
    if (::unlink(host.c_str()) != 0) return Error::from_errno("unlink " + host, errno);
    return {};
}

Status PosixFileSystem::remove_at(int dirfd, const std::string& folder, std::string_view name, bool even_read_only) {
    if (!plain_name(name))
        return Error::from_code(ErrorCode::InvalidArgument, "remove " + std::string(name));
    if (even_read_only) {
        // No look first: unlink refuses a folder and takes a link as itself, and read-only
        // (the only other refusal) is what this call disregards. One system call per file.
        char spelled[NAME_MAX + 1];
        if (name.size() > NAME_MAX) return Error::from_errno("unlink " + folder + "/" + std::string(name), ENAMETOOLONG);
        std::memcpy(spelled, name.data(), name.size());
        spelled[name.size()] = '\0';
        const char* removed = spelled;
        std::optional<std::string> found;
        int error = ::unlinkat(dirfd, removed, 0) == 0 ? 0 : errno;
        if (error == ENOENT && (found = m_machine.spelling_in(folder, name)) && *found != name) {
            removed = found->c_str();
            error = ::unlinkat(dirfd, removed, 0) == 0 ? 0 : errno;
        }
        if (error == 0) return {};
        if (error == EISDIR) return Error::from_code(ErrorCode::AccessDenied, "remove " + folder + "/" + removed);
        return Error::from_errno("unlink " + folder + "/" + removed, error);
    }
    std::string spelled;
    auto st = stat_named(dirfd, folder, name, spelled);
    if (!st.ok()) return st.release_error();
    if (refuses_removal(*st)) return Error::from_code(ErrorCode::AccessDenied, "remove " + folder + "/" + spelled);
    if (::unlinkat(dirfd, spelled.c_str(), 0) != 0) return Error::from_errno("unlink " + folder + "/" + spelled, errno);
    return {};
}

Result<FileStat> PosixFileSystem::stat_named(int dirfd, const std::string& folder, std::string_view name,
                                             std::string& spelled) {
    if (!plain_name(name)) return Error::from_code(ErrorCode::InvalidArgument, "stat " + std::string(name));
    spelled.assign(name);
    auto st = stat_at(dirfd, folder, spelled, true);
    if (!st.ok() && st.error().is(ErrorCode::NotFound)) {
        if (auto found = m_machine.spelling_in(folder, name); found && *found != spelled) {
            spelled = std::move(*found);
            st = stat_at(dirfd, folder, spelled, true);
        }
    }
    return st;
}

Result<std::unique_ptr<FileReader>> PosixFileSystem::open_read_at(int dirfd, const std::string& folder,
                                                                  std::string_view name) {
    if (!plain_name(name)) return Error::from_code(ErrorCode::InvalidArgument, "open " + std::string(name));
    // O_NOFOLLOW: a link in the file's place is refused, never read through.
    auto open = [&](const std::string& spelled) { return ::openat(dirfd, spelled.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); };
    std::string spelled(name);
    int fd = open(spelled);
    if (fd < 0 && errno == ENOENT)
        if (auto found = m_machine.spelling_in(folder, name); found && *found != spelled) {
            spelled = std::move(*found);
            fd = open(spelled);
        }
    if (fd < 0) return Error::from_errno("open " + folder + "/" + spelled, errno);
    return reader_for(fd, folder, spelled);
}


Result<HeldFolder> PosixFileSystem::hold_folder(std::string_view path, LinkAtEnd link) {
    std::string host;
    // O_NOFOLLOW: a link in the folder's place is refused, not entered.
    const int no_follow = link == LinkAtEnd::Refuse ? O_NOFOLLOW : 0;
    int fd = TRY(on_host_path(m_machine, path, [&](const std::string& candidate) -> Result<int> {
        int opened = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | no_follow | O_CLOEXEC);
        if (opened < 0) return Error::from_errno("open folder " + candidate, errno == ELOOP ? ENOTDIR : errno);
        host = candidate;
        return opened;
    }));
    return HeldFolder(fd, std::move(host));
}

Result<std::unique_ptr<OpenFolder>> PosixFileSystem::open_folder(std::string_view path) {
    return open_held(TRY(hold_folder(path)));
}

Status PosixFileSystem::remove_directory(std::string_view path) {
    std::string host = TRY(m_machine.to_host(path));
    auto st = TRY(stat_host(host, false));
    if (st.is_link()) {
        // The link itself goes; what it points to is never touched.
        if (st.kind == FileKind::Symlink && !(st.attributes & attr::kDirectory)) {
            struct stat pointed {};
            if (::stat(host.c_str(), &pointed) == 0) return Error::from_code(ErrorCode::NotADirectory, "rmdir " + host);
        }
        if (::unlink(host.c_str()) != 0) return Error::from_errno("unlink " + host, errno);
        return {};
    }
    if (st.kind != FileKind::Directory) return Error::from_code(ErrorCode::NotADirectory, "rmdir " + host);
    if (st.attributes & attr::kReadOnly) return Error::from_code(ErrorCode::AccessDenied, "rmdir " + host);
    if (::rmdir(host.c_str()) != 0) return Error::from_errno("rmdir " + host, errno == EEXIST ? ENOTEMPTY : errno);
    return {};
}

Status PosixFileSystem::create_directory(std::string_view path) {
    std::string host = TRY(m_machine.to_host(path));
    if (::mkdir(host.c_str(), 0755) != 0) return Error::from_errno("mkdir " + host, errno);
    return {};
}

Status PosixFileSystem::rename(std::string_view from, std::string_view to, Replace replace) {
    if (!same_drive(from, to)) return not_same_device("rename");
    std::string source = TRY(m_machine.to_host(from));
    std::string target = TRY(m_machine.to_host(to));
    TRY(stat_host(source, false));
    // A new name that differs from the old only in case renames the entry itself.
    if (target == source) {
        std::string literal = source.substr(0, source.rfind('/') + 1) + std::string(winpath::file_name(to));
        if (literal == source) return {};
        if (::rename(source.c_str(), literal.c_str()) != 0) return Error::from_errno("rename " + source, errno);
        return {};
    }
    if (replace == Replace::Yes) {
        if (auto existing = stat_host(target, false); existing.ok() && source != target) {
            // Windows replaces files only, and never a read-only one.
            if (existing->kind == FileKind::Directory || existing->kind == FileKind::Junction ||
                (existing->kind == FileKind::File && (existing->attributes & attr::kReadOnly)))
                return Error::from_code(ErrorCode::AccessDenied, "rename over " + target);
        }
        if (::rename(source.c_str(), target.c_str()) != 0) return Error::from_errno("rename " + source, errno);
        return {};
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return Error::from_errno("rename " + source, errno);
    return {};
}

Status PosixFileSystem::copy_file(std::string_view from, std::string_view to,
                                  const std::function<void(uint64_t)>& progress) {
    std::string source = TRY(m_machine.to_host(from));
    std::string target = TRY(m_machine.to_host(to));
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Error::from_errno("open " + source, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return Error::from_code(ErrorCode::AccessDenied, "copy folder " + source);
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        return Error::from_errno("create " + target, saved);
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Only a copy the kernel cannot do itself passes through this buffer; it is made when needed.
    constexpr size_t kBufferSize = 1 << 20;
    std::unique_ptr<char[]> buffer;
    bool in_kernel = true;
    Status status;
    uint64_t offset = 0;
    uint64_t written_end = 0;  // the end of the data written so far
    // Holes of sparse files stay holes: only the data ranges are read and written. A file with
    // blocks for all its bytes has no hole worth looking for.
    const bool sparse = static_cast<uint64_t>(st.st_blocks) * 512 < size;
    // Every read and write names its offset, so neither file's position is ever moved.
    while (status.ok() && offset < size) {
        off_t data = static_cast<off_t>(offset);
        off_t hole = static_cast<off_t>(size);
        if (sparse) {
            data = ::lseek(in, static_cast<off_t>(offset), SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) break;  // only a hole remains
                data = static_cast<off_t>(offset);
            }
            hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0) hole = static_cast<off_t>(size);
        }
        if (static_cast<uint64_t>(data) > offset && progress) progress(static_cast<uint64_t>(data));
        offset = static_cast<uint64_t>(data);
        while (offset < static_cast<uint64_t>(hole)) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, static_cast<uint64_t>(hole) - offset));
            if (in_kernel) {
                // The kernel copies (or shares) the range without passing it through us.
                off_t from_offset = static_cast<off_t>(offset), to_offset = static_cast<off_t>(offset);
                ssize_t n = ::copy_file_range(in, &from_offset, out, &to_offset, want, 0);
                if (n > 0) {
                    offset += static_cast<uint64_t>(n);
                    written_end = offset;
                    if (progress) progress(offset);
                    continue;
                }
                if (n == 0) {
                    offset = size;
                    break;
                }
                if (errno == EINTR) continue;
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                    status = Error::from_errno("copy " + source, errno);
                    break;
                }
                in_kernel = false;
            }
            if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
            ssize_t n = ::pread(in, buffer.get(), want, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                status = Error::from_errno("read " + source, errno);
                break;
            }
            if (n == 0) {
                offset = size;
                break;
            }
            status = pwrite_all(out, buffer.get(), static_cast<size_t>(n), offset);
            if (!status.ok()) break;
            offset += static_cast<uint64_t>(n);
            written_end = offset;
            if (progress) progress(offset);
        }
    }
    // A trailing hole, or a source that shrank meanwhile, still ends at the size it had.
    if (status.ok() && written_end != size && ::ftruncate(out, static_cast<off_t>(size)) != 0)
        status = Error::from_errno("truncate " + target, errno);
    if (status.ok() && offset < size && progress) progress(size);
    if (status.ok()) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0) status = Error::from_errno("utimens " + target, errno);
    }
    ::close(in);
    ::close(out);
    if (status.ok()) {
        if (auto bits = stored_attributes(source, st.st_mode)) status = store_attributes(target, *bits);
    }
    if (!status.ok()) ::unlink(target.c_str());
    return status;
}

Status PosixFileSystem::set_attributes(std::string_view path, uint32_t attributes) {
    std::string host = TRY(m_machine.to_host(path));
    auto st = TRY(stat_host(host, false));
    if (st.is_link()) return {};  // a link keeps no attributes of its own here
    return store_attributes(host, attributes);
}

Status PosixFileSystem::create_junction(std::string_view path, std::string_view target) {
    if (!winpath::is_absolute(target)) return Error::from_code(ErrorCode::InvalidArgument, "junction target");
    std::string host = TRY(m_machine.to_host(path));
    std::string target_host = TRY(m_machine.to_host(target));
    if (::symlink(target_host.c_str(), host.c_str()) != 0) return Error::from_errno("symlink " + host, errno);
    return {};
}

Result<std::string> PosixFileSystem::read_junction(std::string_view path) {
    std::string host = TRY(m_machine.to_host(path));
    auto st = TRY(stat_host(host, false));
    if (st.kind != FileKind::Junction) return not_reparse_point("read_junction " + host);
    char target[PATH_MAX];
    ssize_t n = ::readlink(host.c_str(), target, sizeof target - 1);
    if (n < 0) return Error::from_errno("readlink " + host, errno);
    auto windows = m_machine.to_windows(std::string_view(target, static_cast<size_t>(n)));
    if (!windows) return not_reparse_point("read_junction " + host);
    return *windows;
}

Result<bool> PosixFileSystem::admin_only_folder(std::string_view path) {
    std::string host = TRY(m_machine.to_host(path));
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return Error::from_errno("lstat " + host, errno);
    return S_ISDIR(st.st_mode) && changed_by_admins_only(st);
}

Result<std::string> PosixFileSystem::final_path(std::string_view path) {
    std::string host = TRY(m_machine.to_host(path));
    char resolved[PATH_MAX];
    if (!::realpath(host.c_str(), resolved)) return Error::from_errno("realpath " + host, errno);
    auto windows = m_machine.to_windows(resolved);
    if (!windows) return Error::from_code(ErrorCode::NotFound, "final path outside the machine: " + std::string(resolved));
    return *windows;
}

}  // namespace orvik::platform::posix
