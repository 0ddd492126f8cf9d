#include "platform/recycle_record.h"

#include <string>

#include "util/text.h"

namespace orvik::platform {
namespace {

uint64_t read_le(std::string_view bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// UTF-16 units from `at`, at most `units`, up to the first NUL.
std::u16string read_utf16(std::string_view bytes, size_t at, size_t units) {
    std::u16string out;
    for (size_t i = 0; i < units && at + 2 * i + 1 < bytes.size(); ++i) {
        auto unit = static_cast<char16_t>(read_le(bytes, at + 2 * i, 2));
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

// The bytes of the files of an item that stayed, as far as its folders can be listed; a link
// counts as itself and is never entered.
uint64_t bytes_held(OpenFolder& folder, const DirEntry& entry) {
    if (entry.stat.kind != FileKind::Directory) return entry.stat.size;
    auto inner = folder.open_folder(entry.name, entry.stat);
    if (!inner.ok()) return 0;
    auto entries = (*inner)->list();
    uint64_t bytes = 0;
    if (entries.ok())
        for (const DirEntry& below : *entries) bytes += bytes_held(**inner, below);
    return bytes;
}

constexpr size_t kHeader = 24;      // version, size, deletion time
constexpr size_t kFixedPath = 260;  // version 1's path field, in UTF-16 units

}  // namespace

std::optional<RecycledItem> parse_recycle_record(std::string_view bytes) {
    if (bytes.size() < kHeader) return std::nullopt;
    uint64_t version = read_le(bytes, 0, 8);
    RecycledItem item;
    item.size = read_le(bytes, 8, 8);
    std::u16string path;
    if (version == 1) {
        path = read_utf16(bytes, kHeader, kFixedPath);
    } else if (version == 2) {
        if (bytes.size() < kHeader + 4) return std::nullopt;
        auto units = static_cast<size_t>(read_le(bytes, kHeader, 4));
        if (kHeader + 4 + 2 * units > bytes.size()) return std::nullopt;
        path = read_utf16(bytes, kHeader + 4, units);
    } else {
        return std::nullopt;
    }
    if (path.empty()) return std::nullopt;
    item.original_path = text::utf8_from_utf16(path);
    return item;
}

Result<std::vector<StayedItem>> remove_recycle_bin_items(OpenFolder& user_folder, bool even_read_only) {
    auto entries = TRY(user_folder.list());
    std::vector<StayedItem> stayed;
    for (const DirEntry& entry : entries) {
        if (entry.name.size() <= 2 || entry.name.compare(0, 2, "$R") != 0) continue;
        Status removed = remove_tree_whole(user_folder, entry, even_read_only);
        if (!removed.ok()) {
            // A failure inside the item leaves it there; one that found no item (restored
            // meanwhile) does not.
            auto left = user_folder.stat(entry.name);
            if (left.ok() || !left.error().is(ErrorCode::NotFound)) {
                stayed.push_back({removed.release_error(), bytes_held(user_folder, entry)});
                continue;
            }
        }
        // The item is gone: its record goes with it.
        (void)user_folder.remove_file_even_read_only("$I" + entry.name.substr(2));
    }
    return stayed;
}

void add_to(LeftInBin& left, Result<std::vector<StayedItem>> stayed) {
    if (!stayed.ok()) {
        if (left.unreached.ok()) left.unreached = stayed.release_error();
        return;
    }
    for (StayedItem& item : *stayed) left.items.push_back(std::move(item));
}

}  // namespace orvik::platform
