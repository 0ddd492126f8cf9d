// The records a scan makes and keeps: its work items, what evaluating one found, and the
// items of the clean_scan reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cleaner/walk.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "util/json.h"
#include "winapp2/rule.h"

namespace orvik::bridge {
class Pools;
}

namespace orvik::cleaner {

// Work that is neither files nor registry; the values are fixed.
enum class SpecialAction : uint8_t { EmptyRecycleBin = 0, ClearClipboard = 1, FlushDns = 2 };

struct ScanItem {
    std::string id;                            // key in the module's stored results
    std::string name;
    std::vector<const winapp2::Rule*> rules;   // empty for the special items
    std::string group;                         // "system", "windows", "browser" or "apps"
    bool builtin = false;
    bool checked = false;
    bool warning = false;
    std::optional<SpecialAction> special;
};

struct RegistryEntry {
    std::string key;                   // as written in the rule, before the first "|"
    std::optional<std::string> value;  // the value name ("" is the default value); none: the whole key
    platform::RegView registry_view = platform::RegView::Native64;

    bool operator==(const RegistryEntry&) const = default;
};

// Paths compared as paths: the same components, letter case significant; "/" and "\" and
// repeated separators make no difference. Two paths are equal when their keys are.
std::string path_key(std::string_view path);
// Whether one key is the other, or a folder holding it.
bool keys_nest(std::string_view a, std::string_view b);

// A folder a rule walked, with its guard key (final path, canonical, lower case) and the
// identity of the folder it led to at scan time, and every folder the walks went into below
// it: the clean run deletes below it only while it still leads to that same folder, and a
// file only while each folder on its way is still the one walked. Identities are kept per
// folder, never per file.
struct FoundRoot {
    std::string path;
    std::string guard_key;
    platform::FileIdentity identity;   // {0, 0}: unknown, which matches nothing
    std::vector<WalkedFolder> walked;  // parents before their subfolders
};

struct FoundFile {
    std::string path;
    uint64_t size = 0;
    uint32_t root = 0;                        // index into ItemResult::roots
    uint32_t folder = WalkedFolder::kRoot;    // index into that root's `walked`
    int64_t modified_ns = 0;                  // last write at scan time: with `size`, the version seen
};

struct FoundFolder {
    std::string path;
    bool prune = false;
    uint32_t root = 0;  // index into ItemResult::roots
};

struct ItemResult {
    std::vector<FoundFile> files;              // in the order found, each path once
    std::vector<FoundFolder> folders;          // removed by the clean run once empty
    std::vector<RegistryEntry> registry_entries;
    std::vector<SpecialAction> specials;       // at most one
    // path_key of every path in `files` while `indexed`. A scan starts unindexed and keys its
    // files only where a walk may meet a file found before (its root nests with another's).
    std::unordered_set<std::string> paths;
    bool indexed = true;
    uint64_t size = 0;                         // sum of the file sizes, or a special item's own size
    std::vector<FoundRoot> roots;              // where files and folders were found
    // Emptying the Recycle Bin: how many items the bin held at scan time, and those of them
    // that could be listed (for the item's details).
    uint64_t bin_items = 0;
    std::vector<platform::RecycledItem> recycled;

    // Adds the file, once indexed unless its path is already listed; true when added. Keeps
    // `size`.
    bool add_file(std::string path, uint64_t file_size, uint32_t root = 0,
                  uint32_t folder = WalkedFolder::kRoot, int64_t modified_ns = 0);
    // Keys the files found so far; from then on add_file lists each path once.
    void index_paths();
    bool contains(std::string_view path) const;
    // Files + registry entries + special actions; emptying the Recycle Bin counts the items it
    // removes, as the clean run's report does.
    uint64_t count() const {
        uint64_t n = files.size() + registry_entries.size();
        for (SpecialAction action : specials)
            n += action == SpecialAction::EmptyRecycleBin && bin_items > 0 ? bin_items : 1;
        return n;
    }
};

// One element of the clean_scan reply.
struct CleanItem {
    std::string id;
    std::string group;
    std::string name;
    bool builtin = false;
    uint64_t size = 0;
    uint64_t count = 0;
    bool checked = false;
    bool warning = false;
};

CleanItem make_clean_item(const ScanItem& item, const ItemResult& result);
// {"id","group","name","builtin","size","count","checked","warning"}, in that order.
Json to_json(const CleanItem& item);

// What all item evaluations of one scan share.
struct ScanContext {
    std::function<bool()> is_cancelled;
    std::atomic<uint64_t> items_done{0};
    std::function<void(double fraction, const std::string& item_name)> report_progress;
    uint64_t total = 1;  // items of the scan, or 1 when there are none
    bridge::Pools* pools = nullptr;  // where one item's large walks are spread, when given
};

}  // namespace orvik::cleaner
