// The shell of the simulated machine. Each drive with a bin has "$Recycle.Bin\<user SID>" in its
// folder; a recycled file is moved there as "$R<id><ext>" beside "$I<id><ext>", the record of
// its original path, size and deletion time in the layout Windows 10 uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "platform/posix/services_posix.h"
#include "platform/recycle_record.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFiletimeUnixOffset = 116444736000000000LL;  // 100 ns ticks from 1601 to 1970

uint64_t tree_size(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec) return 0;
    if (fs::is_regular_file(status)) return fs::file_size(path, ec);
    if (!fs::is_directory(status)) return 0;
    uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code size_ec;
        if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) total += it->file_size(size_ec);
    }
    return total;
}

void put_le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string PosixShell::user_sid() {
    std::string sid = "S-1-5-21-0-0-0-1001";
    m_machine.read_config([&](const Json& config) { sid = config.value("user_sid", sid); });
    return sid;
}

// Calls `visit` with every user's folder of every drive's Recycle Bin, held open: the bin and
// the user's folder are each entered from the one above without following a link.
static void for_each_held_bin_folder(const std::vector<Drive>& drives, const std::function<void(HeldFolder)>& visit) {
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (const auto& drive : drives) {
        if (!drive.recycle_bin) continue;
        int drive_fd = ::open(drive.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (drive_fd < 0) continue;
        HeldFolder drive_folder(drive_fd, drive.folder);
        int bin_fd = ::openat(drive_folder.fd(), "$Recycle.Bin", kFolder);
        if (bin_fd < 0) continue;
        HeldFolder bin(bin_fd, drive.folder + "/$Recycle.Bin");
        std::error_code ec;
        for (const auto& user : fs::directory_iterator(bin.through_descriptor(), ec)) {
            const std::string name = user.path().filename().string();
            int user_fd = ::openat(bin.fd(), name.c_str(), kFolder);
            if (user_fd < 0) continue;  // a link, or no folder
            visit(HeldFolder(user_fd, bin.host() + "/" + name));
        }
    }
}

// The same, each folder named by its open descriptor: what is read of it is read there.
static void for_each_bin_folder(const std::vector<Drive>& drives, const std::function<void(const fs::path&)>& visit) {
    for_each_held_bin_folder(drives, [&](HeldFolder folder) { visit(folder.through_descriptor()); });
}

// Calls `visit` for every entry in the users' folders of every drive's Recycle Bin.
static void for_each_bin_entry(const std::vector<Drive>& drives, const std::function<void(const fs::path&)>& visit) {
    for_each_bin_folder(drives, [&](const fs::path& folder) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) visit(entry.path());
    });
}

// The item a "$I" record describes, or the record of a "$R" item: the same name with the other
// prefix.
static fs::path twin_of(const fs::path& entry, std::string_view prefix) {
    return entry.parent_path() / (std::string(prefix) + entry.filename().string().substr(2));
}

static bool exists_here(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Removes from a user's bin folder what a process ended during a delete to the bin leaves: a
// record whose item never arrived, and an unfinished record ("$I<id><ext>.tmp", which has no
// item of that name either). Items, and records whose item is there, are never touched.
static void remove_unfinished_records(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> orphans;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code kind_ec;
        if (entry.path().filename().string().rfind("$I", 0) != 0 || !entry.is_regular_file(kind_ec) ||
            entry.is_symlink(kind_ec))
            continue;
        if (!exists_here(twin_of(entry.path(), "$R"))) orphans.push_back(entry.path());
    }
    for (const auto& orphan : orphans) (void)::unlink(orphan.c_str());
}

Result<RecycleBinInfo> PosixShell::recycle_bin_info() {
    std::lock_guard<std::mutex> guard(m_lock);
    RecycleBinInfo info;
    for_each_bin_entry(m_machine.drives(), [&](const fs::path& entry) {
        if (entry.filename().string().rfind("$R", 0) != 0) return;
        ++info.items;
        info.bytes += tree_size(entry);
    });
    return info;
}

std::vector<RecycledItem> PosixShell::recycle_bin_items() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<RecycledItem> items;
    for_each_bin_entry(m_machine.drives(), [&](const fs::path& entry) {
        std::string name = entry.filename().string();
        if (name.rfind("$I", 0) != 0) return;
        // A record whose item never arrived (the process ended in between) is no item.
        if (!exists_here(twin_of(entry, "$R"))) return;
        std::ifstream in(entry, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto item = parse_recycle_record(bytes)) items.push_back(std::move(*item));
    });
    return items;
}

// Windows' shell leaves what it cannot delete, read-only items included: here each item goes
// whole or stays as it was, and its record only once the item is gone.
Status PosixShell::empty_recycle_bin() {
    std::lock_guard<std::mutex> guard(m_lock);
    LeftInBin left = remove_items(false);
    // Records left without an item: those of a delete to the bin that a process ended.
    for_each_bin_folder(m_machine.drives(), remove_unfinished_records);
    if (!left.unreached.ok()) return left.unreached;
    if (!left.items.empty()) return std::move(left.items.front().why);
    return {};
}

LeftInBin PosixShell::delete_left_in_recycle_bin() {
    std::lock_guard<std::mutex> guard(m_lock);
    return remove_items(true);
}

LeftInBin PosixShell::remove_items(bool even_read_only) {
    LeftInBin left;
    for_each_held_bin_folder(m_machine.drives(), [&](HeldFolder folder) {
        auto open = m_fs.open_held(std::move(folder));
        add_to(left, remove_recycle_bin_items(*open, even_read_only));
    });
    return left;
}

namespace {

// The user's bin folder of a drive, held open: each folder from the drive's own folder on is
// entered without following a link (made where missing), so items go into a bin only through
// real folders.
Result<HeldFolder> hold_bin_folder(const std::string& drive_folder, std::string_view sid) {
    int fd = ::open(drive_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Error::from_errno("open " + drive_folder, errno);
    HeldFolder folder(fd, drive_folder);
    for (std::string_view name : {std::string_view("$Recycle.Bin"), sid}) {
        std::string part(name);
        std::string host = folder.host() + "/" + part;
        int next = ::openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(folder.fd(), part.c_str(), 0755) != 0 && errno != EEXIST)
                return Error::from_errno("create " + host, errno);
            next = ::openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR))
            return Error::from_code(ErrorCode::AccessDenied, "recycle bin " + host + " is no folder");
        if (next < 0) return Error::from_errno("open " + host, errno);
        folder = HeldFolder(next, host);
    }
    return folder;
}

}  // namespace

// Every step after the first look acts on the folder held open then, never on the path again: a
// folder on the way swapped for a link meanwhile cannot bring another file into the bin.
Status PosixShell::send_to_recycle_bin(std::string_view path, const std::optional<RecycleCheck>& checked) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string normalized = winpath::normalize(path);
    const std::string parent = winpath::parent(normalized);
    std::string name(winpath::file_name(normalized));
    if (parent.empty() || name.empty() || name == "." || name == "..")
        return Error::from_code(ErrorCode::InvalidArgument, "recycle " + std::string(path));
    // A folder the caller walked was a real folder, so a link in its place is a change; else
    // the path may reach the file through a junction, as a user's folders may. Either way the
    // folder held is compared with what was checked.
    const bool walked = checked && checked->folder;
    HeldFolder folder = TRY(m_fs.hold_folder(
        parent, walked ? PosixFileSystem::LinkAtEnd::Refuse : PosixFileSystem::LinkAtEnd::Follow));
    if (walked) {
        auto now = m_fs.stat_at(folder.fd(), folder.host(), {}, true);
        if (!now.ok() || !(identity_of(*now) == checked->folder)) return changed_since_checked(path);
    }
    auto st = m_fs.stat_at(folder.fd(), folder.host(), name, true);
    if (!st.ok() && st.error().is(ErrorCode::NotFound))
        if (auto found = m_machine.spelling_in(folder.host(), name); found && *found != name) {
            name = std::move(*found);
            st = m_fs.stat_at(folder.fd(), folder.host(), name, true);
        }
    if (!st.ok()) return st.release_error();
    const std::optional<FileIdentity> looked_at = identity_of(*st);
    if (checked && !(looked_at == checked->file)) return changed_since_checked(path);

    // The bin is that of the drive the folder really lies on, behind any junction on the way;
    // a folder off the machine's drives has none.
    std::optional<Drive> drive;
    if (auto real = folder.real_path())
        if (auto windows = m_machine.to_windows(*real)) drive = m_machine.drive(winpath::drive_of(*windows));
    if (!drive) return Error::from_code(ErrorCode::AccessDenied, "recycle " + std::string(path) + ": off the machine's drives");
    const std::string item = folder.through_descriptor() + "/" + name;
    if (!drive->recycle_bin) {
        if (st->kind == FileKind::Directory) {
            std::error_code ec;
            fs::remove_all(item, ec);  // never follows links
            if (ec) return Error::from_errno("delete " + folder.host() + "/" + name, ec.value());
            return {};
        }
        return m_fs.remove_at(folder.fd(), folder.host(), name, false);
    }
    HeldFolder bin = TRY(hold_bin_folder(drive->folder, user_sid()));
    // What an ended process left goes at the first delete to this bin since start.
    if (m_tidied_bins.insert(bin.host()).second) remove_unfinished_records(bin.through_descriptor());

    std::string_view ext = winpath::extension(normalized);
    std::string suffix = ext.empty() ? std::string() : "." + std::string(ext);
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937_64 random(static_cast<uint64_t>(m_clock.unix_ms()) ^ std::hash<std::string>{}(folder.host() + name));
    std::string id;
    struct stat probe {};
    do {
        id.clear();
        for (int i = 0; i < 6; ++i) id.push_back(kChars[random() % 36]);
    } while (::fstatat(bin.fd(), ("$R" + id + suffix).c_str(), &probe, AT_SYMLINK_NOFOLLOW) == 0 ||
             ::fstatat(bin.fd(), ("$I" + id + suffix).c_str(), &probe, AT_SYMLINK_NOFOLLOW) == 0);

    uint64_t size = st->kind == FileKind::File ? st->size : tree_size(item);
    std::u16string original = text::utf16_from_utf8(normalized);
    std::string record;
    put_le(record, 2, 8);  // version
    put_le(record, size, 8);
    put_le(record, static_cast<uint64_t>(m_clock.unix_ms() * 10000 + kFiletimeUnixOffset), 8);
    put_le(record, original.size() + 1, 4);
    for (char16_t unit : original) put_le(record, unit, 2);
    put_le(record, 0, 2);
    // The record first: a process ended between the two steps leaves a record without its item
    // (never listed, see recycle_bin_items) instead of an item nothing can list or restore.
    const std::string record_name = "$I" + id + suffix;
    TRY_STATUS(write_host_file_atomic(record_name, record, bin.fd()));
    // The last look, right before the move: the entry is still the one looked at above.
    auto last = m_fs.stat_at(folder.fd(), folder.host(), name, true);
    Status moved;
    if (!last.ok() || !looked_at || !(identity_of(*last) == *looked_at)) moved = changed_since_checked(path);
    else if (::renameat2(folder.fd(), name.c_str(), bin.fd(), ("$R" + id + suffix).c_str(), RENAME_NOREPLACE) != 0)
        moved = Error::from_errno("recycle " + folder.host() + "/" + name, errno);
    if (!moved.ok()) (void)::unlinkat(bin.fd(), record_name.c_str(), 0);
    return moved;
}

bool PosixShell::has_recycle_bin(std::string_view path) {
    auto drive = m_machine.drive(winpath::drive_of(path));
    return drive && drive->recycle_bin;
}

Status PosixShell::clear_clipboard() {
    m_machine.update_state([](Json& state) {
        state["clipboard"] = nullptr;
        state["clipboard_clears"] = state.value("clipboard_clears", 0) + 1;
    });
    return {};
}

std::optional<IconImage> PosixShell::file_icon(std::string_view path) {
    auto st = m_fs.stat(path);
    bool folder = st.ok() && (st->kind == FileKind::Directory || st->kind == FileKind::Junction);
    return m_icons.icon_for(winpath::file_name(path), folder);
}

}  // namespace orvik::platform::posix
