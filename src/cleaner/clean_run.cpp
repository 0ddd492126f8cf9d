#include "cleaner/clean_run.h"

#include <algorithm>
#include <unordered_set>

#include "cleaner/deletion.h"
#include "cleaner/recycle.h"
#include "cleaner/scan.h"
#include "bridge/progress.h"
#include "util/text.h"
#include "winapp2/rule_paths.h"

namespace orvik::cleaner {
namespace {

int view_number(platform::RegView view) { return view == platform::RegView::Wow64_32 ? 1 : 0; }

// True when the registry entry is gone.
bool delete_registry_entry(platform::Registry& registry, const RegistryEntry& entry) {
    auto split = winapp2::split_registry_path(entry.key);
    if (!split) return false;
    if (!entry.value) {
        std::string_view subkey = split->subkey;
        size_t cut = subkey.find_last_of('\\');
        std::string_view name = cut == std::string_view::npos ? subkey : subkey.substr(cut + 1);
        if (name.empty()) return false;
        return registry.delete_tree(split->root, split->subkey, entry.registry_view).ok();
    }
    return registry.delete_value(split->root, split->subkey, *entry.value, entry.registry_view).ok();
}

// Whether two of the items were walked from folders that nest (the same folder, or one inside
// the other): only then may they have found the same file.
bool roots_nest(const std::vector<ItemResult*>& selection) {
    std::vector<std::pair<size_t, std::string>> keys;
    for (size_t i = 0; i < selection.size(); ++i)
        for (const FoundRoot& root : selection[i]->roots) keys.emplace_back(i, path_key(root.path));
    for (size_t a = 0; a < keys.size(); ++a)
        for (size_t b = a + 1; b < keys.size(); ++b)
            if (keys[a].first != keys[b].first && keys_nest(keys[a].second, keys[b].second)) return true;
    return false;
}

}  // namespace

std::vector<CleanDetail> clean_details(app::AppState& state, const std::string& module, const std::string& id,
                                       uint64_t limit) {
    ModuleState selected = module_state(state, module);
    std::lock_guard<std::mutex> guard(selected.results.lock);
    auto found = selected.results.value.find(id);
    if (found == selected.results.value.end()) return {};
    const ItemResult& result = found->second;
    std::vector<const FoundFile*> files;
    files.reserve(result.files.size());
    for (const FoundFile& file : result.files) files.push_back(&file);
    std::stable_sort(files.begin(), files.end(), [](const FoundFile* a, const FoundFile* b) { return a->size > b->size; });
    std::vector<CleanDetail> rows;
    for (size_t i = 0; i < files.size() && rows.size() < limit; ++i)
        rows.push_back({text::sanitize_utf8(files[i]->path), files[i]->size});
    // The Recycle Bin's items by the paths they were deleted from, largest first.
    std::vector<const platform::RecycledItem*> recycled;
    for (const auto& item : result.recycled) recycled.push_back(&item);
    std::stable_sort(recycled.begin(), recycled.end(), [](auto* a, auto* b) { return a->size > b->size; });
    for (size_t i = 0; i < recycled.size() && rows.size() < limit; ++i)
        rows.push_back({text::sanitize_utf8(recycled[i]->original_path), recycled[i]->size});
    for (const RegistryEntry& entry : result.registry_entries) {
        if (rows.size() >= limit) break;
        rows.push_back({entry.value ? entry.key + "\\" + *entry.value : entry.key, 0});
    }
    return rows;
}

Json to_json(const std::vector<CleanDetail>& rows) {
    Json out = Json::array();
    for (const CleanDetail& row : rows) {
        Json item = Json::object();
        item["path"] = row.path;
        item["size"] = row.size;
        out.push_back(std::move(item));
    }
    return out;
}

Json to_json(const CleanReport& report) {
    Json out = Json::object();
    out["freed"] = report.freed;
    out["deleted"] = report.deleted;
    out["skipped"] = report.skipped;
    out["registry"] = report.registry;
    Json why = Json::object();
    why["inUse"] = report.why.in_use;
    why["denied"] = report.why.denied;
    why["changed"] = report.why.changed;
    why["failed"] = report.why.failed;
    why["readOnlyDrive"] = report.why.read_only_drive;
    out["skippedWhy"] = std::move(why);
    return out;
}

CleanReport clean_items(app::App& app, const std::string& module, const std::vector<std::string>& ids,
                        const std::string& backup_dir, const KeyExporter& exporter) {
    platform::Platform& platform = app.platform;
    ModuleState state = module_state(app.state, module);
    bridge::ProgressEmitter emitter(app.host, "clean-progress", platform.clock);
    auto emit = [&](double percent) {
        SortedJson payload{{"module", module}, {"percent", bridge::percent_value(percent)}};
        emitter.emit_progress(payload, percent >= 1.0);
    };

    CleanReport report;
    std::lock_guard<std::mutex> guard(state.results.lock);
    auto& stored = state.results.value;

    std::vector<ItemResult*> selection;
    if (!ids.empty() && !stored.empty())
        for (const std::string& id : ids) {
            auto found = stored.find(id);
            if (found != stored.end() && std::find(selection.begin(), selection.end(), &found->second) == selection.end())
                selection.push_back(&found->second);
        }

    uint64_t divisor = 0;
    for (const ItemResult* result : selection) divisor += result->count();
    if (divisor == 0) divisor = 1;

    std::vector<BackupKey> keys;
    for (const ItemResult* result : selection)
        for (const RegistryEntry& entry : result->registry_entries)
            keys.push_back({entry.key, view_number(entry.registry_view)});
    ExportedKeys exported = backup_registry_keys(platform, backup_dir, keys, exporter);

    Deleter deleter(platform.fs);
    // The scan leaves each file to one item, and an item lists a path once; a path is keyed
    // here only in case two chosen items were walked from nesting folders.
    const bool key_paths = roots_nest(selection);
    std::unordered_set<std::string> handled;
    uint64_t progress = 0;
    static const FoundRoot kNoRoot;
    for (ItemResult* result : selection) {
        for (const FoundFile& file : result->files) {
            if (++progress % 200 == 0) emit(double(progress) / double(divisor));
            if (key_paths && !handled.insert(path_key(file.path)).second) continue;
            const FoundRoot& root = file.root < result->roots.size() ? result->roots[file.root] : kNoRoot;
            using Removal = Deleter::Removal;
            auto removal = root.path.empty()
                               ? Removal::Changed
                               : deleter.delete_file(file.path, root, file.folder, {file.size, file.modified_ns});
            switch (removal) {
                case Removal::Removed:
                    report.freed += file.size;
                    ++report.deleted;
                    break;
                case Removal::Gone: break;
                case Removal::InUse: ++report.why.in_use; break;
                case Removal::Denied: ++report.why.denied; break;
                case Removal::Changed: ++report.why.changed; break;
                case Removal::Failed: ++report.why.failed; break;
            }
        }
        for (const FoundFolder& folder : result->folders) {
            if (folder.root >= result->roots.size()) continue;
            deleter.remove_empty_folders(result->roots[folder.root], folder.prune);
        }
        for (const RegistryEntry& entry : result->registry_entries) {
            ++progress;
            if (!exported.contains(entry.key, view_number(entry.registry_view))) continue;
            if (delete_registry_entry(platform.registry, entry)) ++report.registry;
        }
        progress += result->specials.size();
        for (SpecialAction action : result->specials) {
            switch (action) {
                case SpecialAction::FlushDns:
                    (void)platform.runner.run_hidden("ipconfig", {"/flushdns"});
                    break;
                case SpecialAction::ClearClipboard:
                    (void)platform.shell.clear_clipboard();
                    break;
                case SpecialAction::EmptyRecycleBin: {
                    EmptyingReport emptied = empty_recycle_bin(platform.shell);
                    report.freed += emptied.removed_bytes;
                    report.deleted += emptied.removed_items;
                    for (const LeftForReason& left : emptied.reasons) {
                        uint64_t& reason = left.reason == "inUse"           ? report.why.in_use
                                           : left.reason == "denied"        ? report.why.denied
                                           : left.reason == "readOnlyDrive" ? report.why.read_only_drive
                                                                            : report.why.failed;
                        reason += left.items;
                    }
                    break;
                }
            }
        }
    }
    emit(1.0);
    report.skipped = report.why.total();
    for (const std::string& id : ids) stored.erase(id);
    return report;
}

}  // namespace orvik::cleaner
