#include "migrator/folder_ops.h"

#include <algorithm>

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

uint64_t dir_size(platform::FileSystem& fs, std::string_view folder) {
    uint64_t total = 0;
    std::vector<std::string> stack{std::string(folder)};
    while (!stack.empty()) {
        std::string current = std::move(stack.back());
        stack.pop_back();
        auto entries = fs.list(current);
        if (!entries.ok()) continue;
        for (const auto& entry : *entries) {
            if (entry.stat.is_link() || (entry.stat.attributes & platform::attr::kReparsePoint)) continue;
            if (entry.stat.is_directory())
                stack.push_back(winpath::join(current, entry.name));
            else
                total += entry.stat.size;
        }
    }
    return total;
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

}  // namespace

Result<void> copy_tree(platform::FileSystem& fs, std::string_view source, std::string_view destination,
                       uint64_t& copied, uint64_t total, const CopyProgress& progress, CreatedPaths& created) {
    std::string destination_text(destination);
    if (auto made = create_folders(fs, destination_text, created); !made.ok())
        return Error(made.error().code(), destination_text + ": " + made.error().text());
    auto entries = fs.list(source);
    if (!entries.ok()) return Error(entries.error().code(), std::string(source) + ": " + entries.error().text());
    for (const auto& entry : *entries) {
        std::string child = winpath::join(source, entry.name);
        std::string child_destination = winpath::join(destination, entry.name);
        auto st = fs.stat(child);
        if (!st.ok()) return Error(st.error().code(), st.error().text());
        if (st->is_link() || (st->attributes & platform::attr::kReparsePoint))
            return Error(ErrorCode::Unsupported, "link inside folder is not supported: " + child);
        if (st->is_directory()) {
            TRY_STATUS(copy_tree(fs, child, child_destination, copied, total, progress, created));
            continue;
        }
        auto copy = fs.copy_file(child, child_destination);
        if (!copy.ok()) return Error(copy.error().code(), child + ": " + copy.error().text());
        created.entries.push_back({child_destination, false});
        copied += st->size;
        double divisor = total == 0 ? 1.0 : static_cast<double>(total);
        if (progress) progress(static_cast<double>(copied) / divisor, entry.name);
    }
    return {};
}

void remove_created(platform::FileSystem& fs, const CreatedPaths& created) {
    for (auto it = created.entries.rbegin(); it != created.entries.rend(); ++it) {
        if (it->is_directory)
            (void)fs.remove_directory(it->path);  // fails, and stays, when other content is inside
        else
            (void)fs.remove_file(it->path);
    }
}

void remove_tree(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    if (!st.ok()) return;
    if (st->is_link()) {
        // A junction or folder link is removed as a folder entry, a file link as a file.
        if (!fs.remove_directory(path).ok()) (void)fs.remove_file(path);
        return;
    }
    if (!st->is_directory()) {
        if (st->attributes & platform::attr::kReadOnly)
            (void)fs.set_attributes(path, st->attributes & ~platform::attr::kReadOnly);
        (void)fs.remove_file(path);
        return;
    }
    if (auto entries = fs.list(path); entries.ok())
        for (const auto& entry : *entries) remove_tree(fs, winpath::join(path, entry.name));
    (void)fs.remove_directory(path);
}

bool verify_copy(platform::FileSystem& fs, std::string_view reference, std::string_view copy) {
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        std::string relative = std::move(stack.back());
        stack.pop_back();
        std::string folder = relative.empty() ? std::string(reference) : winpath::join(reference, relative);
        auto entries = fs.list(folder);
        if (!entries.ok()) return false;
        for (const auto& entry : *entries) {
            std::string child = relative.empty() ? entry.name : relative + "\\" + entry.name;
            if (entry.stat.is_link()) continue;
            if (entry.stat.is_directory()) {
                stack.push_back(child);
                continue;
            }
            auto counterpart = fs.stat(winpath::join(copy, child));
            if (!counterpart.ok() || counterpart->size != entry.stat.size ||
                counterpart->modified_ns / 100 != entry.stat.modified_ns / 100)
                return false;
        }
    }
    return true;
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

void emit_mig_progress(lib::ProgressEmitter& emitter, std::string_view source, double percent,
                       std::string_view file) {
    SortedJson payload;
    payload["file"] = std::string(file);
    payload["percent"] = lib::percent_value(percent);
    payload["source"] = std::string(source);
    emitter.emit_progress(payload, percent >= 1.0);
}

}  // namespace orvik::mig
