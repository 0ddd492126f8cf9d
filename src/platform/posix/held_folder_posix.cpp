// Folders of the simulated machine held open by descriptor, and removals, reads and walks by
// name inside them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/posix/services_posix.h"

namespace orvik::platform::posix {

namespace {

class PosixOpenFolder final : public OpenFolder {
public:
    PosixOpenFolder(PosixFileSystem& fs, HeldFolder folder) : m_fs(fs), m_folder(std::move(folder)) {}
    Status remove_file(std::string_view name) override { return m_fs.remove_at(m_folder.fd(), m_folder.host(), name, false); }
    Status remove_file_even_read_only(std::string_view name) override {
        return m_fs.remove_at(m_folder.fd(), m_folder.host(), name, true);
    }
    Result<std::unique_ptr<FileReader>> open_read(std::string_view name) override {
        return m_fs.open_read_at(m_folder.fd(), m_folder.host(), name);
    }
    Result<FileStat> stat(std::string_view name) override {
        std::string spelled;
        return m_fs.stat_named(m_folder.fd(), m_folder.host(), name, spelled);
    }
    // One statx on the open folder, then the unlink of the name it found.
    Result<bool> remove_file_as_seen(std::string_view name, const FileVersion& seen) override {
        std::string spelled;
        auto st = TRY(m_fs.stat_named(m_folder.fd(), m_folder.host(), name, spelled));
        if (!same_version(st, seen)) return false;
        TRY_STATUS(m_fs.remove_at(m_folder.fd(), m_folder.host(), spelled, true));
        return true;
    }
    // A descriptor of its own, so the held one's position never moves.
    Result<std::vector<DirEntry>> list() override {
        int fd = ::openat(m_folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Error::from_errno("opendir " + m_folder.host(), errno);
        return m_fs.list_descriptor(fd, m_folder.host());
    }
    // The folder's identity is read from the descriptor opened, so the folder compared is the
    // folder held.
    Result<std::unique_ptr<OpenFolder>> open_folder(std::string_view name, const FileStat& listed) override {
        if (!plain_name(name)) return Error::from_code(ErrorCode::InvalidArgument, "open folder " + std::string(name));
        const std::string named = m_folder.host() + "/" + std::string(name);
        int fd = ::openat(m_folder.fd(), std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
            return Error::from_code(ErrorCode::NotADirectory, "open folder " + named);
        if (fd < 0) return Error::from_errno("open folder " + named, errno);
        HeldFolder folder(fd, named);
        auto opened = TRY(m_fs.stat_at(folder.fd(), named, {}, true));
        if (!opened_as_listed(listed, opened)) return not_as_listed(named);
        return std::unique_ptr<OpenFolder>(std::make_unique<PosixOpenFolder>(m_fs, std::move(folder)));
    }
    // What unlinkat would refuse: an entry or folder that is immutable or append-only, a folder
    // this process may not change, or an entry in use. The simulated machine holds a file in use
    // by mounting it onto itself (unlink answers EBUSY): found here, before anything of its item
    // goes, as Windows refuses the check's open of a file held without shared deletion.
    Status check_removable(std::string_view name, const FileStat& listed) override {
        if (!plain_name(name)) return Error::from_code(ErrorCode::InvalidArgument, "remove " + std::string(name));
        TRY_STATUS(as_listed(name, listed));
        const std::string named = m_folder.host() + "/" + std::string(name);
        constexpr uint64_t kFixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
        constexpr unsigned kAsked = STATX_TYPE | STATX_MNT_ID;
        struct statx folder {}, entry {};
        if (::statx(m_folder.fd(), "", AT_EMPTY_PATH, kAsked, &folder) != 0)
            return Error::from_errno("stat " + m_folder.host(), errno);
        if (folder.stx_attributes & kFixed) return Error::from_errno("remove " + named, EPERM);
        if (::faccessat(AT_FDCWD, m_folder.through_descriptor().c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return Error::from_errno("remove " + named, errno);
        if (::statx(m_folder.fd(), std::string(name).c_str(), AT_SYMLINK_NOFOLLOW, kAsked, &entry) != 0)
            return Error::from_errno("stat " + named, errno);
        if (entry.stx_attributes & kFixed) return Error::from_errno("remove " + named, EPERM);
        const bool other_mount = (entry.stx_mask & folder.stx_mask & STATX_MNT_ID) && entry.stx_mnt_id != folder.stx_mnt_id;
        if ((entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) || other_mount)
            return Error::from_errno("remove " + named, EBUSY);
        return {};
    }
    // unlinkat removes by name only: the entry is compared right before, by name too.
    Status remove_as_is(std::string_view name, const FileStat& listed) override {
        if (!plain_name(name)) return Error::from_code(ErrorCode::InvalidArgument, "remove " + std::string(name));
        TRY_STATUS(as_listed(name, listed));
        const std::string relative(name);
        int error = ::unlinkat(m_folder.fd(), relative.c_str(), 0) == 0 ? 0 : errno;
        if (error == EISDIR) error = ::unlinkat(m_folder.fd(), relative.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        if (error != 0) return Error::from_errno("remove " + m_folder.host() + "/" + relative, error);
        return {};
    }

private:
    // The entry `name` itself (a link not followed) against its listing.
    Status as_listed(std::string_view name, const FileStat& listed) {
        auto opened = TRY(m_fs.stat_at(m_folder.fd(), m_folder.host(), name, true));
        if (!opened_as_listed(listed, opened)) return not_as_listed(m_folder.host() + "/" + std::string(name));
        return {};
    }

    PosixFileSystem& m_fs;
    HeldFolder m_folder;
};

}  // namespace

HeldFolder::~HeldFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_host = std::move(other.m_host);
    }
    return *this;
}

std::optional<std::string> HeldFolder::real_path() const {
    char target[PATH_MAX];
    ssize_t n = ::readlink(through_descriptor().c_str(), target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') return std::nullopt;
    std::string path(target, static_cast<size_t>(n));
    // A folder removed meanwhile reads as "<path> (deleted)"; a name may end so too, so the
    // folder itself is asked.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
    return path;
}

std::unique_ptr<OpenFolder> PosixFileSystem::open_held(HeldFolder folder) {
    return std::make_unique<PosixOpenFolder>(*this, std::move(folder));
}

}  // namespace orvik::platform::posix
