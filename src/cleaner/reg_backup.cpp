#include "cleaner/reg_backup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/reg_file.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::cleaner {

void ExportedKeys::add(std::string_view key, int view) { m_keys.emplace(text::unicode_lower(key), view); }

bool ExportedKeys::contains(std::string_view key, int view) const {
    return m_keys.count({text::unicode_lower(key), view}) > 0;
}

KeyExporter reg_tool_exporter(platform::ProcessRunner& runner) {
    return [&runner](const std::string& key, int view, const std::string& file) {
        return runner.run_hidden("reg", {"export", key, file, "/y", view == 0 ? "/reg:64" : "/reg:32"}).ok;
    };
}

namespace {

std::optional<std::pair<platform::RegRoot, std::string_view>> split_root(std::string_view key) {
    using platform::RegRoot;
    struct Name {
        std::string_view short_name;
        RegRoot root;
    };
    static constexpr Name kRoots[] = {{"HKCR", RegRoot::ClassesRoot},
                                      {"HKCU", RegRoot::CurrentUser},
                                      {"HKLM", RegRoot::LocalMachine},
                                      {"HKU", RegRoot::Users},
                                      {"HKCC", RegRoot::CurrentConfig}};
    size_t slash = key.find('\\');
    std::string_view head = key.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : key.substr(slash + 1);
    for (const auto& n : kRoots)
        if (text::iequals_ascii(head, n.short_name) || text::iequals_ascii(head, platform::root_name(n.root)))
            return std::make_pair(n.root, rest);
    return std::nullopt;
}

// Blocks of the key and, depth first in the system's order, of every key below it.
bool collect_blocks(platform::Registry& registry, platform::RegRoot root, const std::string& key,
                    platform::RegView view, const std::string& text, int depth,
                    std::vector<platform::regfile::Block>& out) {
    auto values = registry.values(root, key, view);
    if (!values.ok()) return false;
    out.push_back(platform::regfile::Block{text, false, std::move(*values), {}});
    if (depth >= 512) return true;
    auto subkeys = registry.subkeys(root, key, view);
    if (!subkeys.ok()) return true;
    for (const auto& name : *subkeys)
        (void)collect_blocks(registry, root, key.empty() ? name : key + "\\" + name, view, text + "\\" + name,
                             depth + 1, out);
    return true;
}

}  // namespace

KeyExporter registry_exporter(platform::Platform& platform) {
    return [&platform](const std::string& key, int view, const std::string& file) {
        auto split = split_root(key);
        if (!split) return false;
        auto [root, rest] = *split;
        std::string sub(text::trim(rest));
        while (!sub.empty() && sub.back() == '\\') sub.pop_back();
        std::string text(platform::root_name(root));
        if (!sub.empty()) text += "\\" + sub;
        std::vector<platform::regfile::Block> blocks;
        auto reg_view = view == 0 ? platform::RegView::Native64 : platform::RegView::Wow64_32;
        if (!collect_blocks(platform.registry, root, sub, reg_view, text, 0, blocks)) return false;
        std::vector<std::string> left_out;
        std::string bytes = platform::regfile::encode_file(platform::regfile::format_text(blocks, &left_out));
        bool written = platform.fs.write_file(file, bytes, platform::Flush::No).ok();
        // A key not saved whole is not counted as saved, so the clean leaves it in place.
        return written && left_out.empty();
    };
}

std::string backup_folder_name(int64_t unix_ms, int32_t local_offset_minutes) {
    using namespace std::chrono;
    int64_t local_ms = unix_ms + int64_t(local_offset_minutes) * 60'000;
    auto point = sys_time<milliseconds>(milliseconds(local_ms));
    auto day = floor<days>(point);
    year_month_day date{day};
    hh_mm_ss<milliseconds> time{point - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02u-%02d%02d%02d-%03d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()), int(time.subseconds().count()));
    return buffer;
}

std::vector<std::string> list_backup_folders(platform::FileSystem& fs, std::string_view backup_dir) {
    std::vector<std::string> folders;
    auto entries = fs.list(backup_dir);
    if (!entries.ok()) return folders;
    for (const auto& entry : *entries)
        if (entry.stat.kind == platform::FileKind::Directory) folders.push_back(winpath::join(backup_dir, entry.name));
    return folders;
}

void remove_tree(platform::FileSystem& fs, std::string_view path) {
    // A link in the folder's place is removed itself; listing it would list what it points to.
    if (auto st = fs.stat(path); !st.ok() || st->is_link() || st->kind != platform::FileKind::Directory) {
        if (st.ok() && st->is_link() && !fs.remove_directory(path).ok()) (void)fs.remove_file(path);
        return;
    }
    auto entries = fs.list(path);
    if (entries.ok()) {
        for (const auto& entry : *entries) {
            std::string child = winpath::join(path, entry.name);
            if (entry.stat.kind == platform::FileKind::Directory) {
                remove_tree(fs, child);
            } else if (!fs.remove_file(child).ok() && entry.stat.is_link()) {
                (void)fs.remove_directory(child);
            }
        }
    }
    (void)fs.remove_directory(path);
}

ExportedKeys backup_registry_keys(platform::Platform& platform, std::string_view backup_dir,
                                  const std::vector<BackupKey>& entries, const KeyExporter& exporter) {
    ExportedKeys exported;
    if (entries.empty()) return exported;

    std::string run_dir = winpath::join(
        backup_dir, backup_folder_name(platform.clock.unix_ms(), platform.clock.local_offset_minutes()));
    (void)platform::create_directories(platform.fs, run_dir);

    // Rotation counts the new folder, so 30 remain with it.
    auto folders = list_backup_folders(platform.fs, backup_dir);
    std::sort(folders.begin(), folders.end());
    for (size_t i = 0; i + kBackupFoldersKept < folders.size(); ++i) remove_tree(platform.fs, folders[i]);

    std::set<std::pair<std::string, int>> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
        const BackupKey& entry = entries[i];
        std::string lower = text::unicode_lower(entry.key);
        if (!seen.emplace(lower, entry.view).second) continue;
        std::string file = winpath::join(run_dir, std::to_string(i) + ".reg");
        if (exporter(entry.key, entry.view, file)) exported.add(entry.key, entry.view);
    }
    return exported;
}

}  // namespace orvik::cleaner
