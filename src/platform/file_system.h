// Files and folders, addressed by Windows path text. Nothing here follows a junction or a
// symbolic link unless it says so: a link is reported, removed and renamed as itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orvik::platform {

// Windows FILE_ATTRIBUTE_* bits, kept with their system values.
namespace attr {
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kHidden = 0x2;
inline constexpr uint32_t kSystem = 0x4;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kNormal = 0x80;
inline constexpr uint32_t kReparsePoint = 0x400;
inline constexpr uint32_t kOffline = 0x1000;
inline constexpr uint32_t kNotContentIndexed = 0x2000;
inline constexpr uint32_t kRecallOnOpen = 0x40000;
inline constexpr uint32_t kRecallOnDataAccess = 0x400000;
}  // namespace attr

enum class FileKind { File, Directory, Junction, Symlink, Other };

// What makes two paths one file or folder: the volume and the file's index on it (device and
// inode on the simulated machine). A file system may give a freed index to the next new file
// (ext4 does, at once), so where it records when a file was made, `birth` tells the two apart;
// it is compared only when both sides carry one. Windows file ids hold a sequence number that
// changes on reuse, and there `birth` stays 0.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    uint32_t birth = 0;  // birth_stamp() of the birth time; 0: not known
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && file == other.file &&
               (birth == 0 || other.birth == 0 || birth == other.birth);
    }
};

// A birth time (nanoseconds since the Unix epoch) kept in 32 bits, never 0: its low bits, so two
// times less than four seconds apart (a folder deleted and made again) never share a stamp;
// others share one only when they lie a multiple of 2^32 ns apart.
uint32_t birth_stamp(int64_t birth_ns);

struct FileStat {
    FileKind kind = FileKind::File;
    uint64_t size = 0;            // bytes; 0 for folders and links
    int64_t modified_ns = 0;      // last write, nanoseconds since the Unix epoch
    int64_t created_ns = 0;
    int64_t accessed_ns = 0;
    uint32_t attributes = 0;      // attr:: bits
    // Identity, filled by stat(); a listing fills it only where the system gives it with the
    // entry at no extra cost (the simulated machine; the file id alone in OpenFolder::list() on
    // Windows) and leaves it 0 elsewhere (FileSystem::list() on Windows).
    uint64_t volume_id = 0;
    uint64_t file_id = 0;
    uint32_t link_count = 0;
    uint32_t birth = 0;  // FileIdentity::birth, where the system gives the birth time

    bool is_directory() const { return kind == FileKind::Directory; }
    bool is_link() const { return kind == FileKind::Junction || kind == FileKind::Symlink; }
};

// What a file was when it was looked at: its size and last write. A file still of both is
// taken as the one seen; one written since differs in either.
struct FileVersion {
    uint64_t size = 0;
    int64_t modified_ns = 0;
};
// Whether `st` is a plain file (no folder, no link) of that version.
bool same_version(const FileStat& st, const FileVersion& seen);

// The stat's identity, or nothing when it carries none.
std::optional<FileIdentity> identity_of(const FileStat& st);

struct DirEntry {
    std::string name;  // exactly as the system gave it
    FileStat stat;     // identity only where the listing gives it (see FileStat)
};

// A file opened for sequential reading.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Reads up to `size` bytes; 0 at the end of the file.
    virtual Result<size_t> read(void* buffer, size_t size) = 0;
    // The open file's metadata, identity included, as the handle gives it (no second lookup of
    // the path). Readers that cannot tell report Unsupported.
    virtual Result<FileStat> stat() { return Error::from_code(ErrorCode::Unsupported, "stat"); }
    // Whether only administrators can change the open file, by FileSystem::admin_only_folder's
    // rule: a plain file (no folder, no reparse point) owned by Administrators, SYSTEM or
    // TrustedInstaller whose permissions let no other account write, delete or change
    // permissions or owner. Read through this handle; Unsupported where the system cannot tell.
    virtual Result<bool> admin_only() { return Error::from_code(ErrorCode::Unsupported, "admin_only"); }
};

// A folder held open, so that its entries are removed by name without the folder's path being
// looked up again for each. It is the folder itself, never reached through a link at its end.
class OpenFolder {
public:
    virtual ~OpenFolder() = default;
    // As FileSystem::remove_file, for the entry `name` (one plain name) of this folder.
    virtual Status remove_file(std::string_view name) = 0;
    // As remove_file, except that a read-only file goes too, its attribute untouched: what
    // clearing the attribute and removing would leave, without two more calls and without
    // changing the attribute of the file's other hard links. Where that cannot be done the
    // read-only file is refused as remove_file refuses it (the default).
    virtual Status remove_file_even_read_only(std::string_view name) { return remove_file(name); }
    // As remove_file_even_read_only, only while the entry is still a plain file of `seen`'s size
    // and last write, read from the entry right before it goes; true when removed, false when it
    // changed (and stays). The default looks with stat(name) first.
    virtual Result<bool> remove_file_as_seen(std::string_view name, const FileVersion& seen);
    // As remove_file_as_seen, only while the entry is also still the file `identity`, both read
    // from the handle the deletion is set on where the system gives one. Where the system cannot
    // delete a read-only file as it is, one with no other hard link goes with its attribute
    // cleared through that handle (put back when it stays); one with other links is refused as
    // remove_file refuses it, since they share the attribute. The default looks with
    // stat(name), then goes as remove_file_even_read_only.
    virtual Result<bool> remove_file_checked(std::string_view name, const FileIdentity& identity,
                                             const FileVersion& seen);
    // The entry `name` (one plain name) itself, looked up in this folder only (no path walk).
    // Identity fields are filled where the system gives them with the entry.
    virtual Result<FileStat> stat(std::string_view name) = 0;
    // As FileSystem::open_read, for the entry `name` (one plain name, matched regardless of
    // case) of this folder: only that name is looked up. A link in the file's place is refused
    // on the simulated machine (followed on Windows, as open_read does).
    virtual Result<std::unique_ptr<FileReader>> open_read(std::string_view name) = 0;

    // What remove_tree_whole walks with; the defaults answer Unsupported.
    // The entries of this folder, "." and ".." left out, read from the folder held.
    virtual Result<std::vector<DirEntry>> list();
    // Each of the calls below takes the entry `name` as list() gave it (`listed`) and acts only
    // on what it opens when that agrees with it (opened_as_listed), else it refuses
    // (not_as_listed) and changes nothing.
    // The real folder `name` of this folder, held open in turn: a link or junction in its place
    // is refused (NotADirectory), never entered.
    virtual Result<std::unique_ptr<OpenFolder>> open_folder(std::string_view name, const FileStat& listed);
    // Whether the entry `name` could go as it is (read-only or not): in use, denied, or
    // read-only where the system cannot delete it so, each say why. Changes nothing.
    virtual Status check_removable(std::string_view name, const FileStat& listed);
    // Removes the entry `name` as it is: a file, a link or junction itself, or an empty real
    // folder; its read-only attribute is disregarded where the system can (else AccessDenied)
    // and never changed. The entry is compared and removed through one handle where the system
    // removes by handle.
    virtual Status remove_as_is(std::string_view name, const FileStat& listed);
};

// Whether `opened`, what the entry opened by name shows, is the entry its folder's listing
// showed as `listed`. An open that shows a link or reparse point opened the entry itself, so it
// agrees with any listing (removing it removes no more than the link). Any other must show no
// link where the listing showed one (an open that went through it: Wine opens a Unix link's
// target even when asked for the link), a folder where the listing showed one, and the listed
// volume, file id and birth wherever both sides give them.
bool opened_as_listed(const FileStat& listed, const FileStat& opened);
// The refusal of an entry that is not what its folder's listing showed.
Error not_as_listed(std::string_view name);

// The entry `name` as `folder`'s listing gives it: the entry of exactly that name, else one of
// that name in another case; NotFound when the listing has neither.
Result<DirEntry> listed_entry(OpenFolder& folder, std::string_view name);
// The folder `name` of `folder`, found in its listing (listed_entry) and opened as listed
// (OpenFolder::open_folder).
Result<std::unique_ptr<OpenFolder>> open_listed_folder(OpenFolder& folder, std::string_view name);

// Removes the entry `entry` (as `folder`'s list() gave it) and, for a real folder, everything in
// it, each entry through the folder held above it and as its folder's listing showed it; a link
// or junction is removed as itself, never entered, also one put in a folder's place meanwhile.
// Everything is looked at first (check_removable, and read-only entries unless
// `even_read_only`): when anything could not go, nothing is removed and the first reason is
// answered, so what stays stays as it was.
Status remove_tree_whole(OpenFolder& folder, const DirEntry& entry, bool even_read_only);

enum class Replace { No, Yes };
enum class Flush { No, Yes };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The path itself, never what a link points to. Fills the identity fields.
    virtual Result<FileStat> stat(std::string_view path) = 0;
    // Entries of a folder, "." and ".." left out, in the system's order.
    virtual Result<std::vector<DirEntry>> list(std::string_view folder) = 0;

    virtual Result<std::unique_ptr<FileReader>> open_read(std::string_view path) = 0;
    // Opens a regular file only: a link at the path's end is not followed, and a pipe or device
    // is refused (AccessDenied) without the open waiting for it; the kind is read from the open
    // handle, so a swap after any earlier look is caught. The default (test fakes) looks at
    // the entry, opens with open_read and checks the reader's stat.
    virtual Result<std::unique_ptr<FileReader>> open_regular_file(std::string_view path);
    virtual Result<std::string> read_file(std::string_view path) = 0;
    // Creates or truncates. With Flush::Yes the data reaches the disk before it returns.
    virtual Status write_file(std::string_view path, std::string_view bytes, Flush flush) = 0;
    // Writes a new file (nothing may be at `path`) owned by the Administrators group, whoever the
    // system would make its owner by default, which only SYSTEM and Administrators may change and
    // every user may read and run, whatever its folder passes on; the data reaches the disk
    // before it returns. Where files carry no Windows owner: write_file after a look that
    // nothing is there.
    virtual Status write_admin_file(std::string_view path, std::string_view bytes);

    // Removes a file, or a link or junction itself. A missing path is NotFound.
    virtual Status remove_file(std::string_view path) = 0;
    // Removes an empty folder, or a junction or folder link itself (never its target's content).
    virtual Status remove_directory(std::string_view path) = 0;
    virtual Status create_directory(std::string_view path) = 0;  // parents must exist
    virtual Status rename(std::string_view from, std::string_view to, Replace replace) = 0;
    // Copies content, last-write time and attributes; fails when `to` exists.
    // `progress` receives the bytes copied so far.
    virtual Status copy_file(std::string_view from, std::string_view to,
                             const std::function<void(uint64_t)>& progress = {}) = 0;
    virtual Status set_attributes(std::string_view path, uint32_t attributes) = 0;

    // Directory junctions (mount-point reparse points).
    virtual Status create_junction(std::string_view path, std::string_view target) = 0;
    virtual Result<std::string> read_junction(std::string_view path) = 0;
    // The path with every link and junction on the way resolved.
    virtual Result<std::string> final_path(std::string_view path) = 0;

    // Opens a real folder (a link or junction in its place is refused) for removals inside it.
    // The default removes by the joined path.
    virtual Result<std::unique_ptr<OpenFolder>> open_folder(std::string_view path);

    // Whether only administrators can change the folder at `path` and what is made in it: a real
    // folder (no link or other reparse point in its place), owned by Administrators, SYSTEM or
    // TrustedInstaller, whose permissions (those passed on to files made in it included) let no
    // other account write or add in it, delete in it or change permissions or owner. Looked at
    // through one handle of the folder itself. NotFound when nothing is there; Unsupported where
    // the system cannot tell.
    virtual Result<bool> admin_only_folder(std::string_view path) {
        return Error::from_code(ErrorCode::Unsupported, "admin_only_folder " + std::string(path));
    }
    // Makes the folder at `path` (its parent must exist, the folder not) owned by the
    // Administrators group, whoever the system would make its owner by default, with the
    // permissions its parent passes on; then gives admin_only_folder's answer for the folder
    // made, read through the handle it was made with where the system gives one. A folder made
    // that fails the check, or whose check cannot tell, is removed again (through that handle)
    // and gives false; an error says nothing was made. Where files carry no Windows owner:
    // create_directory, then admin_only_folder, and the removal only while the path still
    // names the real folder made.
    virtual Result<bool> create_admin_folder(std::string_view path);
};

// Helpers over the interface.
bool exists(FileSystem& fs, std::string_view path);
bool is_directory(FileSystem& fs, std::string_view path);  // a real folder, not a link
// Creates the folder and its missing parents.
Status create_directories(FileSystem& fs, std::string_view path);

}  // namespace orvik::platform
