// The junk and privacy scans: build the module's items, evaluate them in parallel, settle
// which item owns a file several found, store the results and reply the items.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/evaluate.h"
#include "cleaner/records.h"
#include "app/app.h"
#include "winapp2/rule.h"

namespace orvik::cleaner {

// The AppState members of one module: "privacy" (exactly) or else junk.
struct ModuleState {
    app::Guarded<std::map<std::string, ItemResult>>& results;
    std::atomic<uint64_t>& generation;
    std::atomic<bool>& cancelled;
};
ModuleState module_state(app::AppState& state, std::string_view module);

std::vector<ScanItem> builtin_scan_items(const std::vector<winapp2::Rule>& rules, const std::string& group);
// The items of a module, in the order they are evaluated, every id distinct.
std::vector<ScanItem> junk_items(platform::Platform& platform, bridge::Pools& pools);
std::vector<ScanItem> privacy_items(platform::Platform& platform, bridge::Pools& pools);
// The privacy module's browser kinds (history, cookies, sessions...): a file one of them finds
// belongs to it, ticked or not, never to a junk item such as a browser's cache.
std::vector<ScanItem> privacy_kind_items(platform::Platform& platform, bridge::Pools& pools);
// A later item whose id was taken gets "#2", "#3"...; the first keeps its own.
void make_ids_unique(std::vector<ScanItem>& items);

bool clean_item_less(const CleanItem& a, const CleanItem& b);

struct ScanOutput {
    std::vector<CleanItem> reply;
    std::map<std::string, ItemResult> results;
};
// `owned_elsewhere`: items of the other module whose files no item here may take (the privacy
// kinds, for the junk scan); evaluated with the rest, they claim first and are not reported.
ScanOutput collect_scan_results(platform::Platform& platform, bridge::Pools& pools, const std::vector<ScanItem>& items,
                                std::function<bool()> is_cancelled,
                                std::function<void(double, const std::string&)> report_progress,
                                const std::vector<ScanItem>& owned_elsewhere = {});

// The whole scan of clean_scan; never fails. An empty list when cancelled or superseded.
std::vector<CleanItem> scan_module(app::App& app, const std::string& module);

}  // namespace orvik::cleaner
