#include "platform/file_system.h"

#include "util/winpath.h"

namespace orvik::platform {
namespace {

class JoinedPathFolder final : public OpenFolder {
public:
    JoinedPathFolder(FileSystem& fs, std::string path) : m_fs(fs), m_path(std::move(path)) {}
    Status remove_file(std::string_view name) override { return m_fs.remove_file(winpath::join(m_path, name)); }
    Result<std::unique_ptr<FileReader>> open_read(std::string_view name) override {
        return m_fs.open_read(winpath::join(m_path, name));
    }
    Result<FileStat> stat(std::string_view name) override { return m_fs.stat(winpath::join(m_path, name)); }

private:
    FileSystem& m_fs;
    std::string m_path;
};

}  // namespace

bool same_version(const FileStat& st, const FileVersion& seen) {
    return st.kind == FileKind::File && !(st.attributes & (attr::kDirectory | attr::kReparsePoint)) &&
           st.size == seen.size && st.modified_ns == seen.modified_ns;
}

Result<bool> OpenFolder::remove_file_as_seen(std::string_view name, const FileVersion& seen) {
    auto st = TRY(stat(name));
    if (!same_version(st, seen)) return false;
    TRY_STATUS(remove_file_even_read_only(name));
    return true;
}

Result<bool> OpenFolder::remove_file_checked(std::string_view name, const FileIdentity& identity,
                                             const FileVersion& seen) {
    auto st = TRY(stat(name));
    if (!same_version(st, seen) || !(identity_of(st) == identity)) return false;
    TRY_STATUS(remove_file_even_read_only(name));
    return true;
}

Result<std::vector<DirEntry>> OpenFolder::list() { return Error::from_code(ErrorCode::Unsupported, "list"); }

Result<std::unique_ptr<OpenFolder>> OpenFolder::open_folder(std::string_view name, const FileStat&) {
    return Error::from_code(ErrorCode::Unsupported, "open_folder " + std::string(name));
}

Status OpenFolder::check_removable(std::string_view name, const FileStat&) {
    return Error::from_code(ErrorCode::Unsupported, "check_removable " + std::string(name));
}

Status OpenFolder::remove_as_is(std::string_view name, const FileStat&) {
    return Error::from_code(ErrorCode::Unsupported, "remove_as_is " + std::string(name));
}

bool opened_as_listed(const FileStat& listed, const FileStat& opened) {
    auto shows_link = [](const FileStat& st) { return st.is_link() || (st.attributes & attr::kReparsePoint); };
    if (shows_link(opened)) return true;
    if (shows_link(listed) || listed.is_directory() != opened.is_directory()) return false;
    auto same = [](uint64_t a, uint64_t b) { return a == 0 || b == 0 || a == b; };
    return same(listed.volume_id, opened.volume_id) && same(listed.file_id, opened.file_id) &&
           same(listed.birth, opened.birth);
}

Error not_as_listed(std::string_view name) {
    return Error(ErrorCode::AccessDenied, "The entry is not the one its folder lists, so it was left as it is.",
                 "remove " + std::string(name));
}

Result<DirEntry> listed_entry(OpenFolder& folder, std::string_view name) {
    auto entries = TRY(folder.list());
    DirEntry* found = nullptr;
    for (DirEntry& entry : entries) {
        if (entry.name == name) return std::move(entry);
        if (!found && winpath::comparison_key(entry.name) == winpath::comparison_key(name)) found = &entry;
    }
    if (!found) return Error::from_code(ErrorCode::NotFound, "find " + std::string(name));
    return std::move(*found);
}

Result<std::unique_ptr<OpenFolder>> open_listed_folder(OpenFolder& folder, std::string_view name) {
    const DirEntry entry = TRY(listed_entry(folder, name));
    return folder.open_folder(entry.name, entry.stat);
}

namespace {

// The first pass of remove_tree_whole: everything it would remove, looked at.
Status check_tree(OpenFolder& folder, const DirEntry& entry, bool even_read_only) {
    const FileStat& st = entry.stat;
    if (!even_read_only && !st.is_link() && (st.attributes & attr::kReadOnly))
        return Error::from_code(ErrorCode::AccessDenied, "remove read-only " + entry.name);
    TRY_STATUS(folder.check_removable(entry.name, st));
    if (st.kind != FileKind::Directory) return {};
    auto inner = TRY(folder.open_folder(entry.name, st));
    const auto entries = TRY(inner->list());
    for (const DirEntry& child : entries) TRY_STATUS(check_tree(*inner, child, even_read_only));
    return {};
}

// The second pass. A link put in a folder's place since goes as itself; a real folder put in
// a file's place is not emptied, so its removal fails.
Status remove_checked_tree(OpenFolder& folder, const DirEntry& entry) {
    if (entry.stat.kind == FileKind::Directory) {
        auto inner = folder.open_folder(entry.name, entry.stat);
        if (inner.ok()) {
            const auto entries = TRY((*inner)->list());
            for (const DirEntry& child : entries) TRY_STATUS(remove_checked_tree(**inner, child));
        } else if (!inner.error().is(ErrorCode::NotADirectory)) {
            return inner.release_error();
        }
    }
    return folder.remove_as_is(entry.name, entry.stat);
}

}  // namespace

Status remove_tree_whole(OpenFolder& folder, const DirEntry& entry, bool even_read_only) {
    TRY_STATUS(check_tree(folder, entry, even_read_only));
    return remove_checked_tree(folder, entry);
}

Result<std::unique_ptr<OpenFolder>> FileSystem::open_folder(std::string_view path) {
    auto st = TRY(stat(path));
    if (st.kind != FileKind::Directory) return Error::from_code(ErrorCode::NotADirectory, "open_folder");
    return std::unique_ptr<OpenFolder>(new JoinedPathFolder(*this, std::string(path)));
}

Result<std::unique_ptr<FileReader>> FileSystem::open_regular_file(std::string_view path) {
    auto refused = [] { return Error::from_code(ErrorCode::AccessDenied, "open_regular_file"); };
    auto entry = TRY(stat(path));
    if (entry.kind != FileKind::File) return refused();
    auto reader = TRY(open_read(path));
    auto opened = TRY(reader->stat());
    if (opened.kind != FileKind::File) return refused();
    return reader;
}

Status FileSystem::write_admin_file(std::string_view path, std::string_view bytes) {
    // A file there keeps its own permissions when written over.
    auto there = stat(path);
    if (there.ok()) return Error::from_code(ErrorCode::AlreadyExists, "write_admin_file " + std::string(path));
    if (!there.error().is(ErrorCode::NotFound)) return there.release_error();
    return write_file(path, bytes, Flush::Yes);
}

Result<bool> FileSystem::create_admin_folder(std::string_view path) {
    TRY_STATUS(create_directory(path));
    auto made = stat(path);
    auto only_admins = admin_only_folder(path);
    if (only_admins.ok() && *only_admins) return true;
    // Only the folder made goes: not a link, nor another folder put in its place meanwhile where
    // the system tells folders apart. It goes only while empty.
    auto now = stat(path);
    if (made.ok() && now.ok() && now->is_directory() && identity_of(*made) == identity_of(*now))
        (void)remove_directory(path);
    return false;
}

std::optional<FileIdentity> identity_of(const FileStat& st) {
    if (st.volume_id == 0 && st.file_id == 0) return std::nullopt;
    return FileIdentity{st.volume_id, st.file_id, st.birth};
}

uint32_t birth_stamp(int64_t birth_ns) {
    auto stamp = static_cast<uint32_t>(static_cast<uint64_t>(birth_ns));
    return stamp == 0 ? 1 : stamp;
}

bool exists(FileSystem& fs, std::string_view path) { return fs.stat(path).ok(); }

bool is_directory(FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    return st.ok() && st->is_directory();
}

Status create_directories(FileSystem& fs, std::string_view path) {
    std::string normal = winpath::normalize(path);
    auto st = fs.stat(normal);
    if (st.ok()) {
        if (st->is_directory() || st->kind == FileKind::Junction) return {};
        return Error::from_code(ErrorCode::AlreadyExists, "create_directories");
    }
    std::string up = winpath::parent(normal);
    if (!up.empty() && up != normal) TRY_STATUS(create_directories(fs, up));
    auto made = fs.create_directory(normal);
    if (!made.ok() && !made.error().is(ErrorCode::AlreadyExists)) return made;
    return {};
}

}  // namespace orvik::platform
