// Right-click menu entries: shell verbs and context-menu handlers of seven roots under
// HKEY_CLASSES_ROOT, hidden by LegacyDisable (verbs) or the blocked shell-extensions list
// (handlers). Nothing is deleted; the registry is the whole state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::optimizer {

struct ContextMenuItem {
    std::string id;       // "verb::" + root + "\shell\" + verb, or "handler::" + CLSID
    std::string name;
    std::string scope;    // "file", "folder", "background", "drive"
    std::string command;  // a verb's command line; a handler's CLSID
    bool enabled = true;
    bool handler = false;
};
Json context_menu_item_json(const ContextMenuItem& item);

struct MenuRoot {
    std::string_view scope;
    std::string_view root;  // under HKEY_CLASSES_ROOT
};
const std::array<MenuRoot, 7>& menu_roots();

inline constexpr std::string_view kBlockedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Blocked";
inline constexpr std::string_view kBlockedByUs = "Orvik Cleaner";

// 38 characters: braces around hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens.
bool is_well_formed_clsid(std::string_view text);
// The verbs every Windows menu has, which the list never shows.
bool is_builtin_verb(std::string_view name);
// A verb's display text: "&" removed, Unicode white space trimmed.
std::string clean_verb_label(std::string_view text);

// What a menu id names: a verb's key under HKEY_CLASSES_ROOT, or a handler's CLSID. None for an
// id of neither form (a root outside the table, an empty verb, a verb holding "\").
struct MenuTarget {
    bool handler = false;
    std::string key_or_clsid;
};
std::optional<MenuTarget> parse_menu_id(std::string_view id);

// Root by root: its verbs, then its handlers (each CLSID once, under its first root).
std::vector<ContextMenuItem> list_menu_items(platform::Platform& platform);
// Hides or shows one entry the list shows. Errors: "bad id" (also for an id the list would not
// produce), or the system's text of a failed registry call
// (a verb key that does not exist is never created).
Status menu_set(platform::Platform& platform, std::string_view id, bool enabled);

}  // namespace orvik::optimizer
