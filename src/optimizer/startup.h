// Startup programs: the entries of the three Run keys and the two Startup folders, switched on
// and off through their StartupApproved values. The registry and the folders are the whole state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"
#include "util/result.h"
#include "util/text.h"

namespace orvik::optimizer {

struct StartupItem {
    std::string id;       // source, "::", entry key
    std::string name;
    std::string command;
    std::string exe;
    std::string source;   // "user", "machine", "machine32", "user_folder", "common_folder"
    bool enabled = true;
};
Json startup_item_json(const StartupItem& item);

inline constexpr std::string_view kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";

// Where a source keeps its approval values: the hive and the key under it.
struct ApprovalPlace {
    platform::RegRoot root;
    std::string key;
};
// The approval place of a source name (exact, case-sensitive), or none.
std::optional<ApprovalPlace> approval_place(std::string_view source);

// A startup id split at its first "::": the approval place and the entry key (which may be empty
// and may hold "::" itself). None for an id without "::" or with an unknown source.
struct StartupTarget {
    ApprovalPlace place;
    std::string entry;
};
std::optional<StartupTarget> parse_startup_id(std::string_view id);

// The 12-byte REG_BINARY approval data: 2 (on) or 3 (off), three zero bytes, then 0 or the time
// of switching off as a FILETIME in whole seconds, little-endian.
std::string approval_value(bool enabled, int64_t unix_seconds);
// How an approval value reads: off exactly when its first byte has bit 0 set.
bool approval_is_off(std::string_view data);

// The executable a command line starts: the quoted part, else up to and including the first
// ".exe" (any case), else up to the first space. Nothing expanded or looked up.
std::string exe_from_command(std::string_view command);

// A Run value as text: text types decoded, DWORD and QWORD in decimal, other types as a
// bracketed list of byte values.
std::string registry_value_text(const platform::RegValue& value);

// Stable sort by the Unicode lower case of a label, compared as UTF-8 bytes.
template <typename Row, typename Label>
void sort_by_lowercase_label(std::vector<Row>& rows, Label label) {
    std::vector<std::pair<std::string, Row>> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) keyed.emplace_back(text::unicode_lower(label(row)), std::move(row));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
}

// Every entry of the five sources, sorted by name. Never fails: what cannot be read is left out.
std::vector<StartupItem> list_startup_items(platform::Platform& platform);
// Writes the approval value of an entry the list shows. Errors: "bad id" (also for an id the
// list would not produce), or the system's text of a failed write.
Status startup_set(platform::Platform& platform, std::string_view id, bool enabled);

}  // namespace orvik::optimizer
