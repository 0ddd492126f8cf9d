#include "duplicates/scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "duplicates/file_kind.h"
#include "duplicates/passes.h"
#include "bridge/progress.h"
#include "util/memory.h"
#include "util/text.h"

namespace orvik::dup {
namespace {

// Files kept in the cloud: offline, recall on open, recall on data access.
constexpr uint32_t kCloudAttributes =
    platform::attr::kOffline | platform::attr::kRecallOnOpen | platform::attr::kRecallOnDataAccess;

std::vector<std::string> skip_list(platform::Env& env, bool skip_system) {
    std::vector<std::string> list;
    if (!skip_system) return list;
    for (const char* name : {"WINDIR", "ProgramFiles", "ProgramFiles(x86)", "ProgramData", "LOCALAPPDATA", "APPDATA"}) {
        auto value = env.get(name);
        if (!value || text::sanitize_utf8(*value) != *value) continue;
        list.push_back(text::unicode_lower(*value));
    }
    list.push_back("$recycle.bin");
    list.push_back("system volume information");
    return list;
}

bool skipped(const std::vector<std::string>& list, std::string_view key) {
    for (const auto& entry : list) {
        if (key == entry) return true;
        if (key.size() > entry.size()) {
            if (key.ends_with(entry) && key[key.size() - entry.size() - 1] == '\\') return true;
            if (key.starts_with(entry) && key[entry.size()] == '\\') return true;
        }
    }
    return false;
}

// The metadata of a path, following a link at its end.
Result<platform::FileStat> stat_following(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    if (!st.ok() || !st->is_link()) return st;
    auto target = fs.final_path(path);
    if (!target.ok()) return target.release_error();
    return fs.stat(*target);
}

// Where the last path separator of a key ends (a bare drive "c:" counts as one); 0 when none.
size_t name_start(std::string_view key) {
    size_t sep = key.find_last_of("\\/");
    if (sep != std::string_view::npos) return sep + 1;
    return key.size() >= 2 && key[1] == ':' ? 2 : 0;
}

// What the walk needs of a listing besides its entries: per entry, whether it is a plain file
// whose lower-cased name an earlier plain file of the listing has (names that differ only in
// case lead to one key), and the lower-cased names of its plain files, each ended by a NUL.
struct ListedNames {
    std::vector<bool> repeated;
    std::string lowered;
};

ListedNames lowered_names(const std::vector<platform::DirEntry>& entries) {
    ListedNames out;
    out.repeated.assign(entries.size(), false);
    std::vector<std::pair<std::string, size_t>> lowered;
    lowered.reserve(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
        if (entries[e].stat.kind == platform::FileKind::File) lowered.emplace_back(text::unicode_lower(entries[e].name), e);
    for (const auto& [name, e] : lowered) {
        out.lowered += name;
        out.lowered.push_back('\0');
    }
    std::sort(lowered.begin(), lowered.end());
    for (size_t j = 1; j < lowered.size(); ++j)
        if (lowered[j].first == lowered[j - 1].first) out.repeated[lowered[j].second] = true;
    return out;
}

// The lower-cased names of the files met in one folder prefix: kept as the listing's packed
// text, and made a set only when the prefix is met again (overlapping roots, a folder name
// that differs only in case), which is rare.
struct PrefixNames {
    std::string packed;
    std::unique_ptr<std::unordered_set<std::string>> set;

    std::unordered_set<std::string>& names() {
        if (!set) {
            set = std::make_unique<std::unordered_set<std::string>>();
            for (size_t at = 0; at < packed.size();) {
                size_t end = packed.find('\0', at);
                set->emplace(packed, at, end - at);
                at = end + 1;
            }
            packed = {};
        }
        return *set;
    }
};

// The walk. Folders are listed ahead of time, level by level on the data-parallel pool, and
// then visited depth first in listing order on this thread, so the result is that of a plain
// sequential walk while the listing (a system call per entry) runs on every core.
//
// "A file reached twice counts once" goes by lower-cased path text. A file's key is its folder's
// lower-cased prefix (the folder's path and separator) followed by its lower-cased name, and
// names hold no separator, so two files share a key exactly when their folders share a prefix
// and their names match. So instead of a set of every key, the walk keeps per folder prefix the
// names met there (packed; a set only for a prefix met twice), marks names repeated within one
// listing, and keeps whole keys only for roots that are files.
class Walker {
public:
    Walker(const DupOptions& options, const ScanServices& services)
        : m_options(options), m_services(services), m_skip(skip_list(services.env, options.skip_system)) {}

    // False when the scan was cancelled.
    bool walk_root(const std::string& root) {
        auto st = stat_following(m_services.fs, root);
        if (!st.ok()) return true;
        m_folders.clear();
        if (st->is_directory() && !skipped(m_skip, text::unicode_lower(root))) {
            m_folders.push_back({root, {}, {}, {}});
            if (!list_ahead()) return false;
        }
        if (!visit_root(root, *st)) return false;
        return m_folders.empty() || visit_folder(0);
    }

    uint64_t collected() const { return m_collected; }
    std::vector<SizeGroup> take_groups() {
        m_prefixes = decltype(m_prefixes)();
        m_root_files = {};
        m_group_of_size = {};
        return std::move(m_groups);
    }
    // The folders the files were found in, by SizeGroup::folders.
    FolderPaths take_folders() { return std::move(m_folder_paths); }

private:
    // What the visit needs of one listed entry; the names are packed in the folder's listing.
    struct Entry {
        uint64_t size;
        uint32_t name_at;
        uint32_t child;  // the folder listed for it, or kNone
        uint32_t attributes;
        uint16_t name_size;
        platform::FileKind kind;
    };
    // A folder's listing held until it is visited: every folder is listed before the first is
    // visited, so an entry costs its name and a few numbers, not a DirEntry.
    struct Folder {
        std::string path;
        std::string names;
        std::vector<Entry> entries;
        ListedNames lowered;
    };
    static constexpr uint32_t kNone = UINT32_MAX;

    static void keep_listing(Folder& folder, const std::vector<platform::DirEntry>& listed) {
        folder.lowered = lowered_names(listed);
        size_t bytes = 0;
        for (const auto& entry : listed) bytes += entry.name.size();
        folder.names.reserve(bytes);
        folder.entries.reserve(listed.size());
        for (const auto& entry : listed) {
            folder.entries.push_back({entry.stat.size, static_cast<uint32_t>(folder.names.size()), kNone,
                                      entry.stat.attributes, static_cast<uint16_t>(entry.name.size()), entry.stat.kind});
            folder.names += entry.name;
        }
    }

    // Lists every folder the visit will enter, starting from m_folders[0].
    bool list_ahead() {
        std::vector<size_t> level{0};
        while (!level.empty()) {
            std::atomic<bool> stopped{false};
            m_services.pools.parallel_for(level.size(), [&](size_t i) {
                if (stopped.load() || m_services.cancelled()) {
                    stopped.store(true);
                    return;
                }
                Folder& folder = m_folders[level[i]];
                auto entries = m_services.fs.list(folder.path);
                keep_listing(folder, entries.ok() ? *entries : std::vector<platform::DirEntry>());
            });
            if (stopped.load()) return false;
            std::vector<size_t> next;
            for (size_t index : level) {
                // m_folders grows below: take what is needed by index, not by reference.
                size_t count = m_folders[index].entries.size();
                for (size_t e = 0; e < count; ++e) {
                    const Entry& entry = m_folders[index].entries[e];
                    if (entry.kind != platform::FileKind::Directory) continue;
                    std::string path = walk_path(m_folders[index].path, name_of(m_folders[index], entry));
                    if (skipped(m_skip, text::unicode_lower(path))) continue;
                    m_folders[index].entries[e].child = static_cast<uint32_t>(m_folders.size());
                    next.push_back(m_folders.size());
                    m_folders.push_back({std::move(path), {}, {}, {}});
                }
            }
            level = std::move(next);
        }
        return true;
    }

    bool visit_folder(size_t index) {
        Folder folder;
        std::swap(folder, m_folders[index]);  // freed once visited
        std::vector<Entry>& entries = folder.entries;
        ListedNames& listed = folder.lowered;
        const std::string prefix = walk_path(folder.path, "");
        // A root's files are opened by their paths: a root may be a link, which is followed.
        auto folder_id = kNoFolder;
        if (index != 0) {
            folder_id = static_cast<uint32_t>(m_folder_paths.size());
            m_folder_paths.push_back(std::move(folder.path));
        }
        const std::string lowered_prefix = text::unicode_lower(prefix);
        // Map nodes stay put while the map grows below, so the reference holds.
        auto [it, first_visit] = m_prefixes.try_emplace(lowered_prefix);
        PrefixNames& met_here = it->second;
        if (first_visit) met_here.packed = std::move(listed.lowered);
        for (size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            const std::string_view name = name_of(folder, entry);
            bool met = listed.repeated[e];
            if (!first_visit && !met && entry.kind == platform::FileKind::File)
                met = !met_here.names().insert(text::unicode_lower(name)).second;
            if (!visit_entry(prefix, lowered_prefix, entry, name, met, folder_id)) return false;
            if (entry.child != kNone && !visit_folder(entry.child)) return false;
        }
        return true;
    }

    // One entry of a listed folder; false when the scan was cancelled. `met` tells that its key
    // was met before.
    bool visit_entry(const std::string& prefix, const std::string& lowered_prefix, const Entry& entry,
                     std::string_view name, bool met, uint32_t folder_id) {
        std::string key;
        auto whole_key = [&]() -> const std::string& {
            if (key.empty()) key = lowered_prefix + text::unicode_lower(name);
            return key;
        };
        if (!m_skip.empty() && skipped(m_skip, whole_key())) return true;
        if (m_services.cancelled()) return false;
        if (entry.kind != platform::FileKind::File) return true;  // folders are entered by the caller
        if (met || (!m_root_files.empty() && m_root_files.contains(whole_key()))) return true;
        // A file in a root is kept by its path, as it is opened by it.
        return collect(folder_id == kNoFolder ? prefix + std::string(name) : std::string(name), entry.size,
                       entry.attributes, name, folder_id);
    }

    static std::string_view name_of(const Folder& folder, const Entry& entry) {
        return std::string_view(folder.names).substr(entry.name_at, entry.name_size);
    }

    // The root itself; false when the scan was cancelled.
    bool visit_root(const std::string& root, const platform::FileStat& stat) {
        std::string key = text::unicode_lower(root);
        if (skipped(m_skip, key)) return true;
        if (m_services.cancelled()) return false;
        if (stat.kind != platform::FileKind::File) return true;  // a folder is entered by the caller
        // Met before inside a folder already visited, or as a root.
        const size_t cut = name_start(key);
        if (auto folder = m_prefixes.find(key.substr(0, cut)); folder != m_prefixes.end())
            if (!folder->second.names().insert(key.substr(cut)).second) return true;
        if (!m_root_files.insert(key).second) return true;
        return collect(root, stat.size, stat.attributes, path_file_name(root), kNoFolder);
    }

    // A file met for the first time: `path` is its name when the folder is known (SizeGroup::files).
    bool collect(std::string path, uint64_t size, uint32_t attributes, std::string_view name, uint32_t folder_id) {
        ++m_collected;
        if (m_collected % 500 == 0) m_services.progress("collect", 0.0, m_collected);
        if (!m_options.types.empty()) {
            std::string_view kind = file_kind(name.empty() ? std::string_view(path) : name);
            if (std::find(m_options.types.begin(), m_options.types.end(), kind) == m_options.types.end())
                return true;
        }
        if ((attributes & kCloudAttributes) != 0 || size == 0 || size < m_options.min_size) return true;
        auto [it, added] = m_group_of_size.try_emplace(size, m_groups.size());
        if (added) m_groups.push_back({size, {}, {}, {}, {}});
        m_groups[it->second].files.push_back(std::move(path));
        m_groups[it->second].folders.push_back(folder_id);
        return true;
    }

    const DupOptions& m_options;
    const ScanServices& m_services;
    std::vector<std::string> m_skip;
    std::vector<Folder> m_folders;
    std::unordered_map<std::string, PrefixNames> m_prefixes;  // by lower-cased prefix of the folders visited
    std::unordered_set<std::string> m_root_files;  // keys of the roots that are files
    uint64_t m_collected = 0;
    std::unordered_map<uint64_t, size_t> m_group_of_size;
    std::vector<SizeGroup> m_groups;
    FolderPaths m_folder_paths;  // of the folders visited, in visit order
};

// `modified_ns` and `identity`: what the file's open handle gave while it was read, which is
// what its content was compared at; else they are looked up now.
DupFile make_file(platform::FileSystem& fs, const std::string& path, int64_t modified_ns,
                  const std::optional<FileIdentity>& identity) {
    if (modified_ns != kUnknownTime && identity) return DupFile(path, floor_ms(modified_ns), identity);
    auto st = stat_following(fs, path);
    std::optional<FileIdentity> looked_up;
    if (st.ok()) looked_up = platform::identity_of(*st);
    return DupFile(path, st.ok() ? floor_ms(st->modified_ns) : 0, looked_up);
}

}  // namespace

DupFile::DupFile(std::string_view path_, int64_t modified_, std::optional<FileIdentity> identity_)
    : path(text::sanitize_utf8(path_)), modified(modified_), identity(identity_) {
    // Invalid bytes never touch a separator, so the parts of the clean path are the clean parts.
    const std::string_view name_part = path_file_name(path);
    m_name_at = static_cast<uint32_t>(name_part.empty() ? path.size() : name_part.data() - path.data());
    m_name_size = static_cast<uint32_t>(name_part.size());
    m_folder_size = static_cast<uint32_t>(path_parent(path).size());
    kind = file_kind(name_part);
}

ScanRoots::ScanRoots(const std::vector<std::string>& roots) : m_roots(roots) {
    for (const auto& root : roots) m_prefixes.push_back(walk_path(root, ""));
}

std::string ScanRoots::root_of(std::string_view path) const {
    // The walk spells every path as its root followed by names, and the first root to reach a
    // file keeps it.
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (path == m_roots[i]) return {};
        const std::string& prefix = m_prefixes[i];
        if (path.size() > prefix.size() && path.starts_with(prefix)) return m_roots[i];
    }
    return {};
}

std::string scan_root_of(const std::vector<std::string>& roots, std::string_view path) {
    return ScanRoots(roots).root_of(path);
}

int64_t floor_ms(int64_t ns) {
    int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 < 0) --ms;
    return ms;
}

std::vector<DupGroup> find_duplicates(const DupOptions& options, const ScanServices& services) {
    Walker walker(options, services);
    for (const auto& root : options.paths)
        if (!walker.walk_root(root)) return {};
    const uint64_t collected = walker.collected();
    auto& fs = services.fs;
    auto& pools = services.pools;

    auto sized = walker.take_groups();
    const FolderPaths folders = walker.take_folders();

    // Hard links and prefixes in one pass over the files that share their size with another.
    uint64_t prefix_total = 0;
    for (const auto& group : sized)
        if (group.files.size() >= 2) prefix_total += group.files.size();
    auto report = [&](double percent) { services.progress("hash", percent, collected); };
    HashTick partial_tick(50, 0.0, 0.3, prefix_total, report);
    auto prefixed = group_by_identity_and_prefix(fs, pools, std::move(sized), [&] { partial_tick(); }, &folders);
    if (services.cancelled()) return {};

    // Groups of files read whole are settled; the others are read through.
    std::vector<SizeGroup> groups, longer;
    for (size_t g = 0; g < prefixed.groups.size(); ++g)
        (prefixed.whole[g] ? groups : longer).push_back(std::move(prefixed.groups[g]));
    prefixed = {};
    HashTick full_tick(10, 0.3, 0.7, HashTick::total_of(longer), report);
    longer = group_by_full_hash(fs, pools, longer, [&] { full_tick(); }, services.cancelled, &folders);
    if (services.cancelled()) return {};
    for (auto& group : longer) groups.push_back(std::move(group));
    longer = {};

    std::vector<DupGroup> result(groups.size());
    // Every file was opened by the passes, which took its time from the open handle; a file
    // whose handle could not tell is looked up, spread over the pool.
    pools.parallel_for(groups.size(), [&](size_t i) {
        DupGroup& group = result[i];
        group.id = "g" + std::to_string(i);
        group.size = groups[i].size;
        group.files.reserve(groups[i].files.size());
        const auto& known = groups[i].modified_ns;
        const auto& ids = groups[i].identities;
        for (size_t f = 0; f < groups[i].files.size(); ++f)
            group.files.push_back(make_file(fs, groups[i].path(f, &folders), known.empty() ? kUnknownTime : known[f],
                                            ids.empty() ? std::nullopt : ids[f]));
        groups[i] = {};  // the reply's copy is made: free the scan's own as the reply grows
        std::stable_sort(group.files.begin(), group.files.end(),
                         [](const DupFile& a, const DupFile& b) { return a.modified < b.modified; });
        group.kind = std::string(group.files.front().kind);
    });
    auto waste = [](const DupGroup& group) { return static_cast<uint64_t>(group.files.size() - 1) * group.size; };
    std::stable_sort(result.begin(), result.end(),
                     [&](const DupGroup& a, const DupGroup& b) { return waste(a) > waste(b); });
    services.progress("done", 1.0, collected);
    return result;
}

std::vector<DupGroup> run_dup_scan(const ScanContext& context, const DupOptions& options) {
    app::AppState& state = context.state;
    const uint64_t generation = state.dup_generation.fetch_add(1) + 1;
    state.dup_cancelled.store(false);
    bridge::ProgressEmitter emitter(context.host, "dup-progress", context.clock);

    ScanServices services{
        context.fs,
        context.env,
        context.pools,
        [&state, generation] { return state.dup_cancelled.load() || state.dup_generation.load() != generation; },
        [&state, &emitter, generation](std::string_view phase, double percent, uint64_t files) {
            if (state.dup_generation.load() != generation) return;
            SortedJson payload;
            payload["files"] = files;
            payload["percent"] = bridge::percent_value(percent);
            payload["phase"] = std::string(phase);
            emitter.emit_progress(payload, phase == "done");
        },
    };
    auto result = find_duplicates(options, services);
    // A scan's lists and buffers are freed by now: give them back rather than keep its peak.
    memory::return_freed();

    std::lock_guard<std::mutex> guard(state.dup_groups.lock);
    if (state.dup_generation.load() != generation) return {};
    std::vector<ScannedGroup> snapshot(result.size());
    const ScanRoots roots(options.paths);
    context.pools.parallel_for(result.size(), [&](size_t g) {
        const DupGroup& group = result[g];
        ScannedGroup& stored = snapshot[g];
        stored.size = group.size;
        stored.files.reserve(group.files.size());
        for (const auto& file : group.files)
            stored.files.emplace_back(file.path, file.modified, file.identity, roots.root_of(file.path));
    });
    state.dup_groups.value = std::move(snapshot);
    return result;
}

namespace {

void write_group(JsonTextWriter& json, const DupGroup& group) {
    json.raw("{\"id\":");
    json.string(group.id);
    json.raw(",\"size\":");
    json.number(group.size);
    json.raw(",\"kind\":");
    json.string(group.kind);
    json.raw(",\"files\":[");
    for (size_t f = 0; f < group.files.size(); ++f) {
        const DupFile& file = group.files[f];
        json.raw(f ? ",{\"path\":" : "{\"path\":");
        json.string(file.path);
        json.raw(",\"name\":");
        json.string(file.name());
        json.raw(",\"folder\":");
        json.string(file.folder());
        json.raw(",\"modified\":");
        json.number(file.modified);
        json.raw(",\"kind\":");
        json.string(file.kind);
        json.raw("}");
    }
    json.raw("]}");
}

}  // namespace

std::string reply_json(const std::vector<DupGroup>& groups, bridge::Pools* pools) {
    // A large reply is written in pieces side by side, then joined in order.
    constexpr size_t kGroupsPerPiece = 4096;
    const size_t piece_count = (groups.size() + kGroupsPerPiece - 1) / kGroupsPerPiece;
    std::vector<std::string> pieces(piece_count);
    auto write_piece = [&](size_t p) {
        JsonTextWriter json(pieces[p]);
        const size_t end = std::min(groups.size(), (p + 1) * kGroupsPerPiece);
        for (size_t g = p * kGroupsPerPiece; g < end; ++g) {
            if (g) json.raw(",");
            write_group(json, groups[g]);
        }
    };
    if (pools && piece_count > 1) pools->parallel_for(piece_count, write_piece);
    else
        for (size_t p = 0; p < piece_count; ++p) write_piece(p);
    size_t length = 2;
    for (const auto& piece : pieces) length += piece.size();
    std::string out;
    out.reserve(length);
    out += '[';
    for (auto& piece : pieces) {
        out += piece;
        std::string().swap(piece);  // the reply and all its pieces are never held at once
    }
    out += ']';
    return out;
}

}  // namespace orvik::dup
