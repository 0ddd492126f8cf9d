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

// Creates the destination folders and lists the files to copy, in the order a copy one entry
// after the other would meet them. An error ends the walk; the files before it stay planned.
Status plan_copy(platform::FileSystem& fs, std::string_view source, std::string_view destination,
                 CreatedPaths& created, std::vector<FileCopy>& files) {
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
            TRY_STATUS(plan_copy(fs, child, child_destination, created, files));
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
    Status walked = plan_copy(fs, source, destination, created, files);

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
    return walked;
}

void remove_created(platform::FileSystem& fs, const CreatedPaths& created) {
    for (auto it = created.entries.rbegin(); it != created.entries.rend(); ++it) {
        if (it->is_directory)
            (void)fs.remove_directory(it->path);  // fails, and stays, when other content is inside
        else
            (void)fs.remove_file(it->path);
    }
}

namespace {

// Calls body(i) for i in [0, count): on the pool when there is one, else in order here.
void for_each_index(bridge::Pools* pools, size_t count, const std::function<void(size_t)>& body) {
    if (pools && count > 1)
        pools->parallel_for(count, body);
    else
        for (size_t i = 0; i < count; ++i) body(i);
}

// Removes one entry met in a listing. Folders are left to the caller.
void remove_entry(platform::FileSystem& fs, const std::string& path, const platform::FileStat& st) {
    if (st.is_link()) {
        // A junction or folder link is removed as a folder entry, a file link as a file.
        if (!fs.remove_directory(path).ok()) (void)fs.remove_file(path);
        return;
    }
    if (st.attributes & platform::attr::kReadOnly)
        (void)fs.set_attributes(path, st.attributes & ~platform::attr::kReadOnly);
    (void)fs.remove_file(path);
}

}  // namespace

void remove_tree(platform::FileSystem& fs, std::string_view path, bridge::Pools* pools) {
    auto st = fs.stat(path);
    if (!st.ok()) return;
    std::string root(path);
    if (!st->is_directory()) {
        remove_entry(fs, root, *st);
        return;
    }
    // Depth by depth: list the folders of one depth, remove their files and links, and go on
    // with their subfolders; then remove the folders, deepest first.
    std::vector<std::string> folders;
    std::vector<std::string> depth{root};
    std::mutex lock;
    while (!depth.empty()) {
        std::vector<std::string> deeper;
        std::vector<std::pair<std::string, platform::FileStat>> others;
        for_each_index(pools, depth.size(), [&](size_t i) {
            if (depth[i] != root) {
                // Listed as a folder a while ago: if a link has taken its place since, listing
                // it would list what the link points to. The link itself goes instead.
                auto now = fs.stat(depth[i]);
                if (!now.ok() || !now->is_directory()) {
                    if (now.ok()) remove_entry(fs, depth[i], *now);
                    return;
                }
            }
            auto entries = fs.list(depth[i]);
            if (!entries.ok()) return;
            std::lock_guard<std::mutex> guard(lock);
            for (auto& entry : *entries) {
                std::string child = winpath::join(depth[i], entry.name);
                if (entry.stat.is_directory())
                    deeper.push_back(std::move(child));
                else
                    others.emplace_back(std::move(child), entry.stat);
            }
        });
        for_each_index(pools, others.size(), [&](size_t i) { remove_entry(fs, others[i].first, others[i].second); });
        for (auto& folder : depth) folders.push_back(std::move(folder));
        depth = std::move(deeper);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) (void)fs.remove_directory(*it);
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
