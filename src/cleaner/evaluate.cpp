#include "cleaner/evaluate.h"

#include <unordered_map>
#include <vector>

#include "cleaner/recycle.h"
#include "cleaner/walk.h"
#include "util/text.h"
#include "util/winpath.h"
#include "winapp2/rule_paths.h"

namespace orvik::cleaner {
namespace {

using winapp2::CompiledMask;
using winapp2::ExcludeKey;
using winapp2::FileKey;
using winapp2::Rule;

struct ExcludeFilter {
    ExcludeKey::Kind kind = ExcludeKey::Kind::File;
    std::vector<std::string> folders;  // lower case, no trailing backslash
    std::optional<CompiledMask> mask;
};

std::string lower_folder(std::string_view folder) {
    std::string out = text::unicode_lower(folder);
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::vector<ExcludeFilter> file_filters(platform::Platform& platform, const Rule& rule) {
    std::vector<ExcludeFilter> filters;
    for (const ExcludeKey& key : rule.excludekeys) {
        if (key.kind == ExcludeKey::Kind::Reg) continue;
        ExcludeFilter filter;
        filter.kind = key.kind;
        for (const std::string& folder : winapp2::expand_rule_path(platform, key.dir))
            filter.folders.push_back(lower_folder(folder));
        if (key.kind == ExcludeKey::Kind::File) filter.mask = winapp2::compile_mask(key.file);
        else if (key.mask && *key.mask != "*.*") filter.mask = winapp2::compile_mask(*key.mask);
        filters.push_back(std::move(filter));
    }
    return filters;
}

bool excluded(const std::vector<ExcludeFilter>& filters, std::string_view path, std::string_view name) {
    if (filters.empty()) return false;
    std::string lower_path = text::unicode_lower(path);
    std::string lower_parent;
    size_t cut = lower_path.find_last_of('\\');
    if (cut != std::string::npos) lower_parent = lower_path.substr(0, cut);
    for (const ExcludeFilter& filter : filters) {
        for (const std::string& folder : filter.folders) {
            if (filter.kind == ExcludeKey::Kind::File) {
                if (lower_parent == folder && winapp2::mask_matches(*filter.mask, name)) return true;
            } else if (lower_path.size() > folder.size() + 1 && lower_path.compare(0, folder.size(), folder) == 0 &&
                       lower_path[folder.size()] == '\\') {
                if (!filter.mask || winapp2::mask_matches(*filter.mask, name)) return true;
            }
        }
    }
    return false;
}

// A key that may sweep a whole folder. PRUNE counts too: the clean run removes empty folders
// at every depth below the folder, so it gets the same guards as a recursive key.
bool is_wide(const FileKey& key) {
    if (key.recurse || key.removeself || key.prune) return true;
    for (const std::string& mask : key.masks)
        if (mask == "*" || mask == "*.*" || winapp2::compile_mask(mask).matches_all) return true;
    return false;
}

class ItemEvaluator {
public:
    ItemEvaluator(platform::Platform& platform, const ProtectedFolders& protected_folders, ScanContext& context)
        : m_platform(platform), m_protected(protected_folders), m_context(context) {
        result.indexed = false;  // until two walks nest
    }

    ItemResult result;

    // False when the scan was cancelled meanwhile.
    bool file_key(const FileKey& key, const std::string& folder, const std::vector<ExcludeFilter>& filters,
                  ListingCache* listings = nullptr) {
        if (m_context.is_cancelled()) return false;
        const FolderTarget* target = folder_target_of(folder);
        if (!target || target->stat.kind != platform::FileKind::Directory) return true;
        if (is_wide(key) && !may_sweep_key(m_protected, target->guard_key)) return true;

        std::vector<CompiledMask> masks;
        for (std::string mask : key.masks) {
            for (size_t at = mask.find("*.*"); at != std::string::npos; at = mask.find("*.*", at + 1))
                mask.replace(at, 3, "*");
            masks.push_back(winapp2::compile_mask(mask));
        }
        int64_t now_ns = m_platform.clock.unix_ms() * 1'000'000;
        std::optional<int64_t> older_ns;
        if (key.older) older_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*key.older).count();
        uint32_t root = root_index(folder, *target);
        size_t depth = (key.recurse || key.removeself) ? 0 : 1;
        // One walk never meets a path twice; a walk whose root nests with an earlier one's may
        // meet the files found there, so from then on the item's paths are keyed.
        std::string walked_key = path_key(result.roots[root].path);
        for (const std::string& earlier : m_walked_keys)
            if (keys_nest(earlier, walked_key)) result.index_paths();
        m_walked_keys.push_back(std::move(walked_key));

        std::vector<TreeMatch> matches;
        // Called from several threads at once: it only reads.
        auto judge = [&](const std::string& path, const platform::DirEntry& entry) {
            if (m_context.is_cancelled()) return Verdict::Stop;
            if (entry.stat.kind == platform::FileKind::Directory || entry.stat.is_link()) return Verdict::Skip;
            std::u32string lowered = winapp2::lower_name(entry.name);
            bool matched = false;
            for (const CompiledMask& mask : masks)
                if (winapp2::mask_matches_lowered(mask, lowered)) { matched = true; break; }
            if (!matched || excluded(filters, path, entry.name)) return Verdict::Skip;
            if (older_ns) {
                int64_t modified = entry.stat.modified_ns;
                if (modified > now_ns || now_ns - modified <= *older_ns) return Verdict::Skip;
            }
            return Verdict::Keep;
        };
        // The folders this walk goes into join those of earlier walks of the same root.
        bool finished = collect_tree(m_platform.fs, m_context.pools, folder, depth, judge, matches, listings,
                                     &result.roots[root].walked);
        if (!finished) return false;
        result.files.reserve(result.files.size() + matches.size());
        for (TreeMatch& match : matches) result.add_file(std::move(match.path), match.size, root, match.folder, match.modified_ns);
        if (key.removeself || key.prune) result.folders.push_back({winpath::normalize(folder), key.prune, root});
        return true;
    }

    void reg_key(const std::string& raw, const std::vector<std::string>& excludes) {
        size_t bar = raw.find('|');
        std::string key = raw.substr(0, bar);
        std::optional<std::string> value;
        if (bar != std::string::npos) value = raw.substr(bar + 1);
        std::string normal = normalize_registry_key(key);
        for (const std::string& exclude : excludes) {
            if (normal == exclude) return;
            if (normal.size() > exclude.size() && normal.compare(0, exclude.size(), exclude) == 0 &&
                normal[exclude.size()] == '\\')
                return;
            if (!value && exclude.size() > normal.size() && exclude.compare(0, normal.size(), normal) == 0 &&
                exclude[normal.size()] == '\\')
                return;
        }
        auto split = winapp2::split_registry_path(key);
        if (!split) return;
        if (!value) {
            size_t parts = 0;
            for (auto part : text::split(split->subkey, '\\'))
                if (!part.empty()) ++parts;
            if (parts < 2) return;
        }
        for (platform::RegView view : {platform::RegView::Native64, platform::RegView::Wow64_32}) {
            if (!m_platform.registry.key_exists(split->root, split->subkey, view)) continue;
            if (!value) {
                result.registry_entries.push_back({key, std::nullopt, view});
                return;
            }
            auto read = m_platform.registry.value(split->root, split->subkey, *value, view);
            if (read.ok() && static_cast<uint32_t>(read->type) <= 11) {
                result.registry_entries.push_back({key, value, view});
                return;
            }
        }
    }

private:
    // Several FileKeys of an item often name the same folder: where it leads is worked out once.
    const FolderTarget* folder_target_of(const std::string& folder) {
        auto found = m_targets.find(folder);
        if (found == m_targets.end()) found = m_targets.emplace(folder, folder_target(m_platform.fs, folder)).first;
        return found->second ? &*found->second : nullptr;
    }

    uint32_t root_index(const std::string& folder, const FolderTarget& target) {
        auto found = m_roots.find(folder);
        if (found != m_roots.end()) return found->second;
        uint32_t index = static_cast<uint32_t>(result.roots.size());
        result.roots.push_back(found_root(folder, target));
        m_roots.emplace(folder, index);
        return index;
    }

    platform::Platform& m_platform;
    const ProtectedFolders& m_protected;
    ScanContext& m_context;
    std::unordered_map<std::string, uint32_t> m_roots;
    std::unordered_map<std::string, std::optional<FolderTarget>> m_targets;
    std::vector<std::string> m_walked_keys;
};

}  // namespace

std::string normalize_registry_key(std::string_view key) {
    size_t cut = key.find('\\');
    std::string_view root = key.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? std::string_view() : key.substr(cut + 1);
    std::string upper = text::ascii_upper(root);
    std::string short_root;
    if (upper == "HKEY_USERS") short_root = "hku";
    else if (upper == "HKEY_LOCAL_MACHINE") short_root = "hklm";
    else if (upper == "HKEY_CURRENT_USER") short_root = "hkcu";
    else if (upper == "HKEY_CLASSES_ROOT") short_root = "hkcr";
    else short_root = text::ascii_lower(root);
    return short_root + "\\" + text::unicode_lower(rest);
}

std::optional<Evaluation> evaluate_item(platform::Platform& platform, const ProtectedFolders& protected_folders,
                                        ScanContext& context, const ScanItem& item) {
    if (context.is_cancelled()) return std::nullopt;
    ItemEvaluator evaluator(platform, protected_folders, context);
    // Every folder walk of the item, in order, so that a listing is kept only while a later
    // walk of the same item will read that folder again.
    struct FolderWalk {
        const FileKey* key;
        std::string folder;
        std::string walked;  // as the walk spells it
        bool deep;
    };
    std::vector<std::vector<FolderWalk>> walks;
    for (const winapp2::Rule* rule : item.rules) {
        auto& own = walks.emplace_back();
        for (const FileKey& key : rule->filekeys)
            for (std::string& folder : winapp2::expand_rule_path(platform, key.path)) {
                std::string walked = winpath::normalize(folder);
                own.push_back({&key, std::move(folder), std::move(walked), key.recurse || key.removeself});
            }
    }
    std::vector<const FolderWalk*> order;
    for (const auto& own : walks)
        for (const FolderWalk& walk : own) order.push_back(&walk);
    size_t current = 0;  // index in `order` of the walk under way
    ListingCache listings([&](std::string_view listed) {
        for (size_t i = current + 1; i < order.size(); ++i) {
            std::string_view root = order[i]->walked;
            if (listed == root) return true;
            if (!order[i]->deep || root.empty() || listed.size() <= root.size()) continue;
            if (listed.substr(0, root.size()) == root && (root.back() == '\\' || listed[root.size()] == '\\'))
                return true;
        }
        return false;
    });
    size_t first_of_rule = 0;
    for (size_t r = 0; r < item.rules.size(); ++r) {
        const winapp2::Rule* rule = item.rules[r];
        current = first_of_rule;
        first_of_rule += walks[r].size();
        auto filters = file_filters(platform, *rule);
        std::vector<std::string> reg_excludes;
        for (const ExcludeKey& key : rule->excludekeys)
            if (key.kind == ExcludeKey::Kind::Reg) reg_excludes.push_back(normalize_registry_key(key.key));
        bool abandoned = false;
        for (const FolderWalk& walk : walks[r]) {
            if (!evaluator.file_key(*walk.key, walk.folder, filters, &listings)) { abandoned = true; break; }
            ++current;
        }
        if (abandoned) continue;
        for (const std::string& raw : rule->regkeys) evaluator.reg_key(raw, reg_excludes);
    }
    ItemResult& result = evaluator.result;
    if (item.special) {
        if (*item.special == SpecialAction::EmptyRecycleBin) {
            auto bin = platform.shell.recycle_bin_info();
            if (!bin.ok() || bin->items == 0) return std::nullopt;
            result.size = bin->bytes;
            result.bin_items = bin->items;
            result.recycled = platform.shell.recycle_bin_items();
        }
        result.specials.push_back(*item.special);
    }
    uint64_t done = context.items_done.fetch_add(1) + 1;
    if (context.report_progress)
        context.report_progress(static_cast<double>(done) / static_cast<double>(context.total), item.name);
    if (result.files.empty() && result.registry_entries.empty() && result.specials.empty()) return std::nullopt;
    CleanItem clean = make_clean_item(item, result);
    return Evaluation{std::move(clean), std::move(result)};
}

}  // namespace orvik::cleaner
