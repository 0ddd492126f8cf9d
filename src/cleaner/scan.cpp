#include "cleaner/scan.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "bridge/progress.h"
#include "winapp2/builtin_rules.h"
#include "winapp2/detect.h"
#include "winapp2/store.h"

namespace orvik::cleaner {
namespace {

ScanItem special_item(const char* id, const char* group, bool checked, SpecialAction action) {
    ScanItem item;
    item.id = id;
    item.name = id;
    item.group = group;
    item.builtin = true;
    item.checked = checked;
    item.special = action;
    return item;
}

// Browser groups in the order first met, so claiming between equal browser items is stable.
template <typename Key>
struct OrderedGroups {
    std::vector<std::pair<Key, std::vector<const winapp2::Rule*>>> groups;
    std::map<Key, size_t> index;
    std::vector<const winapp2::Rule*>& operator[](const Key& key) {
        auto found = index.find(key);
        if (found != index.end()) return groups[found->second].second;
        index.emplace(key, groups.size());
        groups.push_back({key, {}});
        return groups.back().second;
    }
};

int group_rank(const std::string& group) {
    if (group == "system") return 0;
    if (group == "windows") return 1;
    if (group == "browser") return 2;
    if (group == "apps") return 3;
    return 9;
}

// The results kept so far, for the files a later item found too. Files can be shared only
// where walk roots nest, so an item whose roots nest with none of theirs is let through
// without keying a single path; otherwise only the results it nests with are asked (their
// paths keyed then, once). A result handed to add must stay where it is while in use.
class Claims {
public:
    // Whether any file of an item walked from these roots may have been claimed; the following
    // contains() calls ask only the results that nest with them.
    bool may_claim(const std::vector<std::string>& root_keys) {
        m_asked.clear();
        for (auto& kept : m_kept) {
            bool nests = false;
            for (const std::string& mine : root_keys)
                for (const std::string& theirs : kept.root_keys)
                    if (!nests && keys_nest(mine, theirs)) nests = true;
            if (!nests) continue;
            kept.result->index_paths();
            m_asked.push_back(kept.result);
        }
        return !m_asked.empty();
    }
    bool contains(const std::string& key) const {
        for (const ItemResult* result : m_asked)
            if (result->paths.count(key)) return true;
        return false;
    }
    void add(ItemResult& result, std::vector<std::string> root_keys) {
        if (!result.files.empty()) m_kept.push_back({&result, std::move(root_keys)});
    }

private:
    struct Kept {
        ItemResult* result;
        std::vector<std::string> root_keys;
    };
    std::vector<Kept> m_kept;
    std::vector<const ItemResult*> m_asked;
};

std::vector<std::string> root_keys(const ItemResult& result) {
    std::vector<std::string> keys;
    for (const FoundRoot& root : result.roots) keys.push_back(path_key(root.path));
    return keys;
}

}  // namespace

ModuleState module_state(app::AppState& state, std::string_view module) {
    if (module == "privacy") return {state.privacy_results, state.privacy_generation, state.privacy_cancelled};
    return {state.junk_results, state.junk_generation, state.junk_cancelled};
}

std::vector<ScanItem> builtin_scan_items(const std::vector<winapp2::Rule>& rules, const std::string& group) {
    std::vector<ScanItem> items;
    for (const winapp2::Rule& rule : rules) {
        ScanItem item;
        item.id = rule.name;
        item.name = rule.name;
        item.rules = {&rule};
        item.group = group;
        item.builtin = true;
        item.checked = !rule.default_false;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<ScanItem> privacy_items(platform::Platform& platform, bridge::Pools& pools) {
    std::vector<ScanItem> items = builtin_scan_items(winapp2::builtin_privacy_rules(), "windows");
    items.push_back(special_item("win_clipboard", "windows", true, SpecialAction::ClearClipboard));
    items.push_back(special_item("win_dns_cache", "windows", false, SpecialAction::FlushDns));
    const winapp2::RuleStore& store = winapp2::load_rule_store(platform);
    OrderedGroups<std::pair<std::string, std::string>> groups;
    for (const winapp2::Rule* rule : winapp2::detect_browser_rules(platform, pools, store.rules)) {
        std::string kind(winapp2::rule_kind(rule->name));
        if (kind == "cache") continue;
        groups[{winapp2::browser_name(*rule).value_or(""), kind}].push_back(rule);
    }
    for (auto& [key, rules] : groups.groups) {
        const auto& [browser, kind] = key;
        ScanItem item;
        item.id = "browser::" + browser + "::" + kind;
        item.name = browser;
        item.group = "browser";
        item.rules = rules;
        item.warning = kind == "forms" ||
                       std::any_of(rules.begin(), rules.end(), [](const winapp2::Rule* r) { return r->warning; });
        item.checked = !item.warning && (kind == "history" || kind == "tracking");
        items.push_back(std::move(item));
    }
    make_ids_unique(items);
    return items;
}

std::vector<ScanItem> privacy_kind_items(platform::Platform& platform, bridge::Pools& pools) {
    std::vector<ScanItem> items = privacy_items(platform, pools);
    std::erase_if(items, [](const ScanItem& item) { return item.group != "browser"; });
    return items;
}

std::vector<ScanItem> junk_items(platform::Platform& platform, bridge::Pools& pools) {
    std::vector<ScanItem> items = builtin_scan_items(winapp2::builtin_junk_rules(), "system");
    items.push_back(special_item("sys_recycle_bin", "system", true, SpecialAction::EmptyRecycleBin));
    const winapp2::RuleStore& store = winapp2::load_rule_store(platform);
    OrderedGroups<std::string> browsers;
    for (const winapp2::Rule* rule : winapp2::detect_rules(platform, pools, store.rules)) {
        auto browser = winapp2::browser_name(*rule);
        if (!browser) {
            if (rule->langsecref == 3025u) continue;
            ScanItem item;
            item.id = "rule::" + rule->name;
            item.name = rule->name;
            item.group = "apps";
            item.rules = {rule};
            item.warning = rule->warning;
            item.checked = !rule->warning && rule->default_true;
            items.push_back(std::move(item));
        } else if (winapp2::rule_kind(rule->name) == "cache") {
            browsers[*browser].push_back(rule);
        }
    }
    for (auto& [browser, rules] : browsers.groups) {
        ScanItem item;
        item.id = "browser::" + browser + "::cache";
        item.name = browser;
        item.group = "browser";
        item.rules = rules;
        item.checked = true;
        items.push_back(std::move(item));
    }
    make_ids_unique(items);
    return items;
}

void make_ids_unique(std::vector<ScanItem>& items) {
    std::unordered_set<std::string> taken;
    for (const ScanItem& item : items) taken.insert(item.id);
    std::unordered_set<std::string> used;
    for (ScanItem& item : items) {
        if (used.insert(item.id).second) continue;
        for (int n = 2;; ++n) {
            std::string candidate = item.id + "#" + std::to_string(n);
            if (!taken.count(candidate) && used.insert(candidate).second) {
                item.id = candidate;
                break;
            }
        }
    }
}

bool clean_item_less(const CleanItem& a, const CleanItem& b) {
    int rank_a = group_rank(a.group), rank_b = group_rank(b.group);
    if (rank_a != rank_b) return rank_a < rank_b;
    return a.size > b.size;
}

ScanOutput collect_scan_results(platform::Platform& platform, bridge::Pools& pools, const std::vector<ScanItem>& items,
                                std::function<bool()> is_cancelled,
                                std::function<void(double, const std::string&)> report_progress,
                                const std::vector<ScanItem>& owned_elsewhere) {
    ScanContext context;
    context.is_cancelled = std::move(is_cancelled);
    context.report_progress = std::move(report_progress);
    size_t all = items.size() + owned_elsewhere.size();
    context.total = all == 0 ? 1 : all;
    context.pools = &pools;
    ProtectedFolders protected_folders = ProtectedFolders::from_system(platform);

    std::vector<std::optional<Evaluation>> evaluated(all);
    pools.parallel_for(all, [&](size_t i) {
        const ScanItem& item = i < items.size() ? items[i] : owned_elsewhere[i - items.size()];
        evaluated[i] = evaluate_item(platform, protected_folders, context, item);
    });
    std::vector<Evaluation*> order;
    for (size_t i = 0; i < items.size(); ++i)
        if (evaluated[i]) order.push_back(&*evaluated[i]);
    std::stable_sort(order.begin(), order.end(),
                     [](const Evaluation* a, const Evaluation* b) { return clean_item_less(a->item, b->item); });

    ScanOutput output;
    Claims claimed;
    // The other module's files are taken before any item of this one.
    for (size_t i = items.size(); i < all; ++i)
        if (evaluated[i]) claimed.add(evaluated[i]->result, root_keys(evaluated[i]->result));
    std::deque<ItemResult> replaced;  // results an equal id replaced: their claims still count
    for (Evaluation* evaluation : order) {
        ItemResult& own = evaluation->result;
        ItemResult fresh;
        fresh.folders = std::move(own.folders);
        fresh.registry_entries = std::move(own.registry_entries);
        fresh.specials = own.specials;
        fresh.bin_items = own.bin_items;
        fresh.recycled = std::move(own.recycled);
        fresh.roots = std::move(own.roots);
        // An item's own path set, when it has one, is kept less the files claimed before.
        fresh.paths = std::move(own.paths);
        fresh.indexed = own.indexed;
        std::vector<std::string> keys = root_keys(fresh);
        if (!claimed.may_claim(keys)) {
            fresh.files = std::move(own.files);
            for (const FoundFile& file : fresh.files) fresh.size += file.size;
        } else {
            fresh.files.reserve(own.files.size());
            for (FoundFile& file : own.files) {
                std::string key = path_key(file.path);
                if (claimed.contains(key)) {
                    fresh.paths.erase(key);
                    continue;
                }
                fresh.size += file.size;
                fresh.files.push_back(std::move(file));
            }
        }
        CleanItem item = evaluation->item;
        if (!fresh.specials.empty()) fresh.size = own.size;
        else item.size = fresh.size;
        if (fresh.files.empty() && fresh.registry_entries.empty() && fresh.specials.empty()) continue;
        item.count = fresh.count();
        auto [slot, added] = output.results.try_emplace(item.id);
        if (!added) {
            replaced.push_back(std::move(slot->second));
            claimed.add(replaced.back(), root_keys(replaced.back()));
        }
        slot->second = std::move(fresh);
        claimed.add(slot->second, std::move(keys));
        output.reply.push_back(std::move(item));
    }
    std::stable_sort(output.reply.begin(), output.reply.end(), [](const CleanItem& a, const CleanItem& b) {
        if (a.group != b.group) return a.group < b.group;
        return a.size > b.size;
    });
    return output;
}

std::vector<CleanItem> scan_module(app::App& app, const std::string& module) {
    ModuleState state = module_state(app.state, module);
    uint64_t generation = state.generation.fetch_add(1) + 1;
    state.cancelled.exchange(false);
    bridge::ProgressEmitter emitter(app.host, "scan-progress", app.platform.clock);

    bool privacy = module == "privacy";
    std::vector<ScanItem> items = privacy ? privacy_items(app.platform, app.pools) : junk_items(app.platform, app.pools);
    std::vector<ScanItem> owned_elsewhere;
    if (!privacy) owned_elsewhere = privacy_kind_items(app.platform, app.pools);
    ScanOutput output = collect_scan_results(
        app.platform, app.pools, items,
        [&] { return state.cancelled.load() || state.generation.load() != generation; },
        [&](double percent, const std::string& current) {
            if (state.generation.load() != generation) return;
            SortedJson payload{{"module", module}, {"percent", bridge::percent_value(percent)}, {"current", current}};
            emitter.emit_progress(payload, false);
        },
        owned_elsewhere);

    std::lock_guard<std::mutex> guard(state.results.lock);
    if (state.generation.load() != generation) return {};
    SortedJson last{{"module", module}, {"percent", bridge::percent_value(1.0)}, {"current", ""}};
    emitter.emit_progress(last, true);
    if (state.cancelled.load()) {
        state.results.value.clear();
        return {};
    }
    state.results.value = std::move(output.results);
    return std::move(output.reply);
}

}  // namespace orvik::cleaner
