#include "cleaner/records.h"

#include "util/winpath.h"

namespace orvik::cleaner {

std::string path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    // A leading separator (UNC or rooted path) stays part of the identity.
    if (!path.empty() && winpath::is_separator(path.front())) {
        key.push_back('\\');
        if (path.size() > 1 && winpath::is_separator(path[1])) key.push_back('\\');
    }
    // The components, one backslash between them (one pass: this runs for every file found).
    bool first = true;
    for (size_t i = 0; i < path.size();) {
        while (i < path.size() && winpath::is_separator(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !winpath::is_separator(path[i])) ++i;
        if (i == start) continue;
        if (!first) key.push_back('\\');
        key.append(path.substr(start, i - start));
        first = false;
    }
    return key;
}

bool keys_nest(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.compare(0, a.size(), a) != 0) return false;
    return a.size() == b.size() || a.empty() || a.back() == '\\' || b[a.size()] == '\\';
}

// The folder index rides in the padding after the root index; the last write is the one
// field a found file adds for its check at deletion time.
static_assert(sizeof(FoundFile) == sizeof(std::string) + 2 * sizeof(uint64_t) + 2 * sizeof(uint32_t));

bool ItemResult::add_file(std::string path, uint64_t file_size, uint32_t root, uint32_t folder, int64_t modified_ns) {
    if (indexed && !paths.insert(path_key(path)).second) return false;
    files.push_back({std::move(path), file_size, root, folder, modified_ns});
    size += file_size;
    return true;
}

void ItemResult::index_paths() {
    if (indexed) return;
    paths.reserve(files.size());
    for (const FoundFile& file : files) paths.insert(path_key(file.path));
    indexed = true;
}

bool ItemResult::contains(std::string_view path) const {
    std::string key = path_key(path);
    if (indexed) return paths.count(key) != 0;
    for (const FoundFile& file : files)
        if (path_key(file.path) == key) return true;
    return false;
}

CleanItem make_clean_item(const ScanItem& item, const ItemResult& result) {
    return CleanItem{item.id, item.group, item.name, item.builtin, result.size, result.count(), item.checked,
                     item.warning};
}

Json to_json(const CleanItem& item) {
    Json out = Json::object();
    out["id"] = item.id;
    out["group"] = item.group;
    out["name"] = item.name;
    out["builtin"] = item.builtin;
    out["size"] = item.size;
    out["count"] = item.count;
    out["checked"] = item.checked;
    out["warning"] = item.warning;
    return out;
}

}  // namespace orvik::cleaner
