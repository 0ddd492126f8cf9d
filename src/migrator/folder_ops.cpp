#include "migrator/folder_ops.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "bridge/tasks.h"
#include "util/folder_way.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::mig {

using platform::FileKind;

std::optional<std::string> read_junction(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    if (!st.ok() || !st->is_link()) return std::nullopt;
    auto target = fs.read_junction(path);
    if (!target.ok()) return std::nullopt;
    std::string text = *target;
    if (text.rfind("\\??\\", 0) == 0) text.erase(0, 4);
    return text;
}

uint64_t dir_size(platform::FileSystem& fs, std::string_view folder, bridge::Pools* pools) {
    auto counts = [](const platform::DirEntry& entry) {
        return !entry.stat.is_link() && !(entry.stat.attributes & platform::attr::kReparsePoint);
    };
    if (!pools) {
        uint64_t total = 0;
        std::vector<std::string> stack{std::string(folder)};
        while (!stack.empty()) {
            std::string current = std::move(stack.back());
            stack.pop_back();
            auto entries = fs.list(current);
            if (!entries.ok()) continue;
            for (const auto& entry : *entries) {
                if (!counts(entry)) continue;
                if (entry.stat.is_directory())
                    stack.push_back(winpath::join(current, entry.name));
                else
                    total += entry.stat.size;
            }
        }
        return total;
    }
    // Depth by depth, the folders of one depth listed on several threads.
    std::atomic<uint64_t> total{0};
    std::mutex lock;
    std::vector<std::string> depth{std::string(folder)};
    while (!depth.empty()) {
        std::vector<std::string> deeper;
        pools->parallel_for(depth.size(), [&](size_t i) {
            auto entries = fs.list(depth[i]);
            if (!entries.ok()) return;
            uint64_t bytes = 0;
            std::vector<std::string> folders;
            for (const auto& entry : *entries) {
                if (!counts(entry)) continue;
                if (entry.stat.is_directory())
                    folders.push_back(winpath::join(depth[i], entry.name));
                else
                    bytes += entry.stat.size;
            }
            total.fetch_add(bytes, std::memory_order_relaxed);
            std::lock_guard<std::mutex> guard(lock);
            for (auto& f : folders) deeper.push_back(std::move(f));
        });
        depth = std::move(deeper);
    }
    return total.load();
}

uint64_t free_space(platform::Platform& platform, std::string_view path) {
    return platform.volumes.free_space(path).value_or(0);
}

namespace {

// Creates `folder` and its missing parents, noting each one this call made.
Status create_folders(platform::FileSystem& fs, const std::string& folder, CreatedPaths& created) {
    auto st = fs.stat(folder);
    if (st.ok()) {
        if (st->is_directory()) return {};
        return Error::from_code(ErrorCode::AlreadyExists, "create_directory");
    }
    std::string up = winpath::parent(folder);
    if (!up.empty() && up != folder) TRY_STATUS(create_folders(fs, up, created));
    TRY_STATUS(fs.create_directory(folder));
    created.entries.push_back({folder, true});
    return {};
}

// One file of a planned copy.
struct FileCopy {
    std::string source;
    std::string destination;
    std::string name;
    uint64_t size = 0;
};

// The attributes a copied folder takes from its source (those a program may set on a folder).
constexpr uint32_t kFolderAttributes = platform::attr::kReadOnly | platform::attr::kHidden | platform::attr::kSystem |
                                       platform::attr::kArchive | platform::attr::kNotContentIndexed;

// A copied folder and the attributes it takes once its content is in place.
struct FolderAttributes {
    std::string destination;
    uint32_t attributes = 0;
};

// Creates the destination folders and lists the files to copy, in the order a copy one entry
// after the other would meet them, and the folders' attributes to set. An error ends the walk;
// the files before it stay planned.
Status plan_copy(platform::FileSystem& fs, std::string_view source, std::string_view destination,
                 CreatedPaths& created, std::vector<FileCopy>& files, std::vector<FolderAttributes>& folders) {
    std::string destination_text(destination);
    if (auto made = create_folders(fs, destination_text, created); !made.ok())
        return Error(made.error().code(), destination_text + ": " + made.error().text());
    auto entries = fs.list(source);
    if (!entries.ok()) return Error(entries.error().code(), std::string(source) + ": " + entries.error().text());
    for (auto& entry : *entries) {
        std::string child = winpath::join(source, entry.name);
        // The listing already holds the entry's attributes and size.
        const platform::FileStat& st = entry.stat;
        if (st.is_link() || (st.attributes & platform::attr::kReparsePoint))
            return Error(ErrorCode::Unsupported, "link inside folder is not supported: " + child);
        std::string child_destination = winpath::join(destination, entry.name);
        if (st.is_directory()) {
            if (uint32_t kept = st.attributes & kFolderAttributes) folders.push_back({child_destination, kept});
            TRY_STATUS(plan_copy(fs, child, child_destination, created, files, folders));
            continue;
        }
        files.push_back(FileCopy{std::move(child), std::move(child_destination), std::move(entry.name), st.size});
    }
    return {};
}

// Below this many files per thread, starting threads costs more than it saves.
constexpr size_t kFilesPerCopyThread = 16;
// Copies share one disk: a few at a time keep it busy without crowding it.
constexpr size_t kMaxCopyThreads = 4;

}  // namespace

Result<void> copy_tree(platform::FileSystem& fs, std::string_view source, std::string_view destination,
                       uint64_t& copied, uint64_t total, const CopyProgress& progress, CreatedPaths& created,
                       bridge::Pools* pools) {
    std::vector<FileCopy> files;
    std::vector<FolderAttributes> folders;
    if (auto top = fs.stat(source); top.ok() && (top->attributes & kFolderAttributes))
        folders.push_back({std::string(destination), top->attributes & kFolderAttributes});
    Status walked = plan_copy(fs, source, destination, created, files, folders);

    const double divisor = total == 0 ? 1.0 : static_cast<double>(total);
    std::mutex lock;  // guards copied, partial, created, the failure, and serialises progress
    uint64_t partial = 0;  // bytes of the files being copied, not yet counted in `copied`
    size_t failed_index = files.size();
    std::optional<Error> failure;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    // Files are claimed in order, so when one fails every file before it has been claimed and
    // finishes: the failure kept is the first in order, as in a copy one file after the other.
    auto copy_files = [&](size_t) {
        while (!stop.load(std::memory_order_relaxed)) {
            size_t index = next.fetch_add(1);
            if (index >= files.size()) return;
            const FileCopy& file = files[index];
            // A large file reports as its blocks are copied; its end is reported with the file.
            uint64_t reported = 0;
            auto on_bytes = [&](uint64_t bytes) {
                if (!progress || bytes <= reported || bytes >= file.size) return;
                std::lock_guard<std::mutex> guard(lock);
                if (stop.load()) return;
                partial += bytes - reported;
                reported = bytes;
                progress(static_cast<double>(copied + partial) / divisor, file.name);
            };
            auto copy = fs.copy_file(file.source, file.destination, on_bytes);
            std::lock_guard<std::mutex> guard(lock);
            partial -= reported;
            if (!copy.ok()) {
                if (index < failed_index) {
                    failed_index = index;
                    failure = Error(copy.error().code(), file.source + ": " + copy.error().text());
                }
                stop.store(true);
                return;
            }
            created.entries.push_back({file.destination, false});
            if (stop.load()) continue;  // another file failed: the copy is over
            copied += file.size;
            if (progress) progress(static_cast<double>(copied + partial) / divisor, file.name);
        }
    };
    size_t threads = pools ? std::min({kMaxCopyThreads, pools->parallelism(), files.size() / kFilesPerCopyThread}) : 1;
    if (threads > 1)
        pools->parallel_for(threads, copy_files);
    else
        copy_files(0);
    if (failure) return std::move(*failure);
    TRY_STATUS(walked);
    // Each folder takes its attributes once everything is in it, read-only last of all.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (auto set = fs.set_attributes(it->destination, it->attributes); !set.ok())
            return Error(set.error().code(), it->destination + ": " + set.error().text());
    return {};
}

namespace {

// Calls body(i) for i in [0, count): on the pool when there is one, else in order here.
void for_each_index(bridge::Pools* pools, size_t count, const std::function<void(size_t)>& body) {
    if (pools && count > 1)
        pools->parallel_for(count, body);
    else
        for (size_t i = 0; i < count; ++i) body(i);
}

// The folder that holds `path`'s entry. When that folder is itself a junction or link (a folder
// moved earlier, say), it is opened where the path leads; what lies below is still entered
// only through folders held open.
Result<std::unique_ptr<platform::OpenFolder>> hold_folder_above(platform::FileSystem& fs, std::string_view path) {
    const std::string above = winpath::parent(path);
    auto held = fs.open_folder(above);
    if (held.ok() || !held.error().is(ErrorCode::NotADirectory)) return held;
    return fs.open_folder(TRY(fs.final_path(above)));
}

// One entry of a tree, as its folder's listing gave it, removed whole through that folder held.
struct TreePart {
    std::shared_ptr<platform::OpenFolder> folder;
    platform::DirEntry entry;
};

// Adds the entries of the real folder `part` to `into`, each through the folder held open; false
// when it is not split (a file, or a link put in a folder's place, which goes whole as itself).
bool split_into(const TreePart& part, std::vector<TreePart>& into) {
    if (!part.entry.stat.is_directory()) return false;
    auto inner = part.folder->open_folder(part.entry.name, part.entry.stat);
    if (!inner.ok()) return false;
    auto entries = (*inner)->list();
    if (!entries.ok()) return false;
    std::shared_ptr<platform::OpenFolder> held = std::move(*inner);
    for (auto& entry : *entries) into.push_back({held, std::move(entry)});
    return true;
}

// Parts enough to keep every thread busy to the end, however unequal they are.
constexpr size_t kPartsPerThread = 8;
// How many levels of folders are split into their entries to find that many parts.
constexpr int kMaxSplitLevels = 4;

}  // namespace

void remove_created(platform::FileSystem& fs, const CreatedPaths& created) {
    // Through the folder held above each entry, as its listing gives the entry, so that a
    // read-only copy goes as it is.
    std::string held_path;
    std::unique_ptr<platform::OpenFolder> held;
    std::unordered_map<std::string, platform::FileStat> listed;
    for (auto it = created.entries.rbegin(); it != created.entries.rend(); ++it) {
        std::string above = winpath::parent(it->path);
        if (above != held_path) {
            held.reset();  // closed first: it may be the next folder to go
            listed.clear();
            if (auto opened = fs.open_folder(above); opened.ok()) {
                if (auto entries = (*opened)->list(); entries.ok()) {
                    held = std::move(*opened);
                    for (auto& entry : *entries) listed.emplace(std::move(entry.name), entry.stat);
                }
            }
            held_path = std::move(above);
        }
        // A folder that still holds other content stays.
        auto entry = listed.find(std::string(winpath::file_name(it->path)));
        if (held && entry != listed.end()) (void)held->remove_as_is(entry->first, entry->second);
    }
}

Status remove_tree(platform::FileSystem& fs, std::string_view path, bridge::Pools* pools) {
    auto st = fs.stat(path);
    if (!st.ok()) return st.error().is(ErrorCode::NotFound) ? Status() : Status(st.release_error());
    std::shared_ptr<platform::OpenFolder> above = TRY(hold_folder_above(fs, path));
    auto top = platform::listed_entry(*above, winpath::file_name(path));
    if (!top.ok()) return top.error().is(ErrorCode::NotFound) ? Status() : Status(top.release_error());
    std::vector<TreePart> parts{{std::move(above), std::move(*top)}};
    // With threads, folders are split into their entries, a level at a time, until there are
    // parts enough; each split folder goes after its entries, the deepest first.
    std::vector<TreePart> split;
    const size_t wanted = pools ? kPartsPerThread * pools->parallelism() : 1;
    for (int level = 0; level < kMaxSplitLevels && parts.size() < wanted; ++level) {
        std::vector<TreePart> next;
        const size_t split_before = split.size();
        for (TreePart& part : parts) {
            if (split_into(part, next))
                split.push_back(std::move(part));
            else
                next.push_back(std::move(part));
        }
        parts = std::move(next);
        if (split.size() == split_before) break;
    }
    std::mutex lock;
    Status first;
    auto keep_first = [&](Status status) {
        if (status.ok() || status.error().is(ErrorCode::NotFound)) return;
        std::lock_guard<std::mutex> guard(lock);
        if (first.ok()) first = std::move(status);
    };
    // Each part goes whole or stays as it was; read-only entries go as they are. A part that is
    // no folder is one entry: its removal is its own check.
    for_each_index(pools, parts.size(), [&](size_t i) {
        const platform::DirEntry& entry = parts[i].entry;
        keep_first(entry.stat.is_directory() ? platform::remove_tree_whole(*parts[i].folder, entry, true)
                                             : parts[i].folder->remove_as_is(entry.name, entry.stat));
        parts[i].folder.reset();  // the last part of a folder closes it
    });
    parts.clear();
    for (auto it = split.rbegin(); it != split.rend(); ++it) {
        keep_first(it->folder->remove_as_is(it->entry.name, it->entry.stat));
        it->folder.reset();
    }
    return first;
}

bool verify_copy(platform::FileSystem& fs, std::string_view reference, std::string_view copy, bridge::Pools* pools) {
    // Relative paths of the reference folders of one depth, compared folder by folder.
    std::vector<std::string> depth{""};
    std::mutex lock;
    std::atomic<bool> same{true};
    while (same.load() && !depth.empty()) {
        std::vector<std::string> deeper;
        for_each_index(pools, depth.size(), [&](size_t i) {
            if (!same.load(std::memory_order_relaxed)) return;
            const std::string& relative = depth[i];
            auto at = [&](std::string_view root) {
                return relative.empty() ? std::string(root) : winpath::join(root, relative);
            };
            auto entries = fs.list(at(reference));
            if (!entries.ok()) {
                same.store(false);
                return;
            }
            std::vector<const platform::DirEntry*> files;
            for (const auto& entry : *entries) {
                if (entry.stat.is_link()) continue;
                if (entry.stat.is_directory()) {
                    std::lock_guard<std::mutex> guard(lock);
                    deeper.push_back(relative.empty() ? entry.name : relative + "\\" + entry.name);
                    continue;
                }
                files.push_back(&entry);
            }
            if (files.empty()) return;
            // The copy's folder is listed once instead of asking for each file; a name its
            // listing does not give as a file is looked up on its own.
            const std::string copy_folder = at(copy);
            std::unordered_map<std::string_view, const platform::FileStat*> listed;
            auto copy_entries = fs.list(copy_folder);
            if (copy_entries.ok())
                for (const auto& entry : *copy_entries)
                    if (!entry.stat.is_directory() && !entry.stat.is_link()) listed.emplace(entry.name, &entry.stat);
            for (const auto* file : files) {
                std::optional<platform::FileStat> looked_up;
                const platform::FileStat* counterpart = nullptr;
                if (auto it = listed.find(file->name); it != listed.end()) {
                    counterpart = it->second;
                } else if (auto st = fs.stat(winpath::join(copy_folder, file->name)); st.ok()) {
                    counterpart = &looked_up.emplace(*st);
                }
                if (!counterpart || counterpart->size != file->stat.size ||
                    counterpart->modified_ns / 100 != file->stat.modified_ns / 100) {
                    same.store(false);
                    return;
                }
            }
        });
        depth = std::move(deeper);
    }
    return same.load();
}

namespace {

constexpr size_t kMaxReparseDataLength = 16376;

bool junction_fits(std::string_view target) {
    size_t units = text::utf16_from_utf8(trim_backslashes(target)).size();
    size_t substitute = units + 4;  // "\??\" prefix
    return 2 * (substitute + units) + 12 <= kMaxReparseDataLength;
}

}  // namespace

Status create_junction(platform::FileSystem& fs, std::string_view link, std::string_view target) {
    std::string clean = trim_backslashes(winpath::canonical(target));
    if (clean.empty() || !junction_fits(clean)) return Error::from_code(ErrorCode::InvalidArgument);
    return fs.create_junction(link, clean);
}

std::optional<platform::FileIdentity> real_folder_identity(platform::FileSystem& fs, std::string_view path) {
    std::string_view drive = winpath::drive_of(path);
    if (drive.empty() || !util::FolderWay(fs).real(std::string(drive) + "\\", path)) return std::nullopt;
    auto st = fs.stat(path);
    if (!st.ok() || st->kind != FileKind::Directory || (st->attributes & platform::attr::kReparsePoint))
        return std::nullopt;
    return platform::identity_of(*st).value_or(platform::FileIdentity{});
}

void remove_empty_parents(platform::FileSystem& fs, std::string_view path) {
    std::string current(path);
    for (;;) {
        std::string up = winpath::parent(current);
        if (up.empty() || up == current) return;
        bool is_migrated_root = text::iequals_ascii(winpath::file_name(up), "OrvikMigrated");
        if (!fs.remove_directory(up).ok()) return;
        if (is_migrated_root) return;
        current = up;
    }
}

std::string trim_backslashes(std::string_view text) {
    while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
    return std::string(text);
}

std::string trim_separators(std::string_view text) {
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
    return std::string(text);
}

std::string normalize_path(std::string_view path) { return text::unicode_lower(trim_separators(path)); }

bool ascii_iequals(std::string_view a, std::string_view b) { return text::iequals_ascii(a, b); }

bool is_same_or_inside(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    if (path == folder) return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '\\';
}

std::vector<std::string> onedrive_folders(platform::Env& env) {
    std::vector<std::string> folders;
    for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
        auto value = env.get(name);
        if (value && !value->empty()) folders.push_back(normalize_path(*value));
    }
    return folders;
}

std::string_view step_name(MigStep step) {
    switch (step) {
        case MigStep::Prepare: return "prepare";
        case MigStep::Copy: return "copy";
        case MigStep::Verify: return "verify";
        case MigStep::Clean: return "clean";
    }
    return "copy";
}

void emit_mig_progress(bridge::ProgressEmitter& emitter, std::string_view source, double percent,
                       std::string_view file, MigStep step, bool force) {
    SortedJson payload;
    payload["file"] = std::string(file);
    payload["percent"] = bridge::percent_value(percent);
    payload["source"] = std::string(source);
    payload["step"] = std::string(step_name(step));
    emitter.emit_progress(payload, force || percent >= 1.0);
}

}  // namespace orvik::mig
