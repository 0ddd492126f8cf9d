#include "optimizer/context_menu.h"

#include <algorithm>

#include "util/text.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegValue;
using platform::RegView;

constexpr std::array<MenuRoot, 7> kMenuRoots{{
    {"file", "*"},
    {"file", "AllFilesystemObjects"},
    {"folder", "Directory"},
    {"background", "Directory\\Background"},
    {"drive", "Drive"},
    {"folder", "Folder"},
    {"file", "exefile"},
}};

constexpr std::array<std::string_view, 12> kBuiltinVerbs{
    "open",    "find",      "edit",      "print",      "runas",         "explore",
    "printto", "runasuser", "pintohome", "opennewtab", "opennewwindow", "opennewprocess"};

constexpr std::string_view kVerbPrefix = "verb::";
constexpr std::string_view kHandlerPrefix = "handler::";

std::optional<std::string> classes_text(platform::Registry& registry, const std::string& key, std::string_view name) {
    auto value = registry.value(RegRoot::ClassesRoot, key, name, RegView::Native64);
    if (!value.ok()) return std::nullopt;
    return platform::registry_text(*value);
}

bool classes_value_exists(platform::Registry& registry, const std::string& key, std::string_view name) {
    return registry.value(RegRoot::ClassesRoot, key, name, RegView::Native64).ok();
}

void add_verbs(platform::Platform& platform, const MenuRoot& root, std::vector<ContextMenuItem>& items) {
    auto& registry = platform.registry;
    std::string shell = std::string(root.root) + "\\shell";
    auto verbs = registry.subkeys(RegRoot::ClassesRoot, shell, RegView::Native64);
    if (!verbs.ok()) return;
    for (const auto& verb : *verbs) {
        if (is_builtin_verb(verb)) continue;
        std::string key = shell + "\\" + verb;
        if (!registry.key_exists(RegRoot::ClassesRoot, key, RegView::Native64)) continue;
        std::string command = classes_text(registry, key + "\\command", "").value_or("");
        bool has_menu = classes_value_exists(registry, key, "SubCommands") ||
                        registry.key_exists(RegRoot::ClassesRoot, key + "\\shell", RegView::Native64);
        if (command.empty() && !has_menu) continue;
        // MUIVerb wins whenever it holds text, even when it comes out empty.
        auto raw = classes_text(registry, key, "MUIVerb");
        if (!raw) raw = classes_text(registry, key, "");
        std::string name = raw ? clean_verb_label(platform.env.resolve_indirect_string(*raw)) : std::string();
        ContextMenuItem item;
        item.id = std::string(kVerbPrefix) + key;
        item.name = name.empty() ? verb : name;
        item.scope = std::string(root.scope);
        item.command = std::move(command);
        item.enabled = !classes_value_exists(registry, key, "LegacyDisable");
        item.handler = false;
        items.push_back(std::move(item));
    }
}

bool handler_listed(const std::vector<ContextMenuItem>& items, std::string_view clsid) {
    for (const auto& item : items)
        if (item.handler && text::iequals_ascii(item.command, clsid)) return true;
    return false;
}

void add_handlers(platform::Platform& platform, const MenuRoot& root, std::vector<ContextMenuItem>& items) {
    auto& registry = platform.registry;
    std::string handlers = std::string(root.root) + "\\shellex\\ContextMenuHandlers";
    auto keys = registry.subkeys(RegRoot::ClassesRoot, handlers, RegView::Native64);
    if (!keys.ok()) return;
    for (const auto& name : *keys) {
        std::string key = handlers + "\\" + name;
        if (!registry.key_exists(RegRoot::ClassesRoot, key, RegView::Native64)) continue;
        bool named_by_clsid = !name.empty() && name.front() == '{';
        std::string clsid = named_by_clsid
                                ? name
                                : std::string(text::trim_white_space(classes_text(registry, key, "").value_or("")));
        if (!is_well_formed_clsid(clsid) || handler_listed(items, clsid)) continue;
        ContextMenuItem item;
        item.id = std::string(kHandlerPrefix) + clsid;
        item.name = name;
        if (named_by_clsid)
            if (auto class_name = classes_text(registry, "CLSID\\" + clsid, ""); class_name && !class_name->empty())
                item.name = *class_name;
        item.scope = std::string(root.scope);
        item.command = clsid;
        item.enabled = !registry.value(RegRoot::LocalMachine, kBlockedKey, clsid, RegView::Native64).ok();
        item.handler = true;
        items.push_back(std::move(item));
    }
}

}  // namespace

Json context_menu_item_json(const ContextMenuItem& item) {
    return Json{{"id", item.id},           {"name", item.name},       {"scope", item.scope},
                {"command", item.command}, {"enabled", item.enabled}, {"handler", item.handler}};
}

const std::array<MenuRoot, 7>& menu_roots() { return kMenuRoots; }

bool is_well_formed_clsid(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        char c = text[i];
        bool hyphen_place = i == 9 || i == 14 || i == 19 || i == 24;  // 8-4-4-4-12
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hyphen_place ? c != '-' : !hex) return false;
    }
    return true;
}

bool is_builtin_verb(std::string_view name) {
    std::string lower = text::unicode_lower(name);
    for (auto verb : kBuiltinVerbs)
        if (lower == verb) return true;
    return false;
}

std::string clean_verb_label(std::string_view label) {
    std::string out;
    for (char c : label)
        if (c != '&') out.push_back(c);
    return std::string(text::trim_white_space(out));
}

std::optional<MenuTarget> parse_menu_id(std::string_view id) {
    if (id.starts_with(kVerbPrefix)) {
        std::string_view rest = id.substr(kVerbPrefix.size());
        for (const auto& root : kMenuRoots) {
            std::string prefix = std::string(root.root) + "\\shell\\";
            if (!rest.starts_with(prefix)) continue;
            std::string_view verb = rest.substr(prefix.size());
            if (!verb.empty() && verb.find('\\') == std::string_view::npos) return MenuTarget{false, std::string(rest)};
        }
        return std::nullopt;
    }
    if (id.starts_with(kHandlerPrefix) && id.size() == kHandlerPrefix.size() + 38 &&
        is_well_formed_clsid(id.substr(kHandlerPrefix.size())))
        return MenuTarget{true, std::string(id.substr(kHandlerPrefix.size()))};
    return std::nullopt;
}

std::vector<ContextMenuItem> list_menu_items(platform::Platform& platform) {
    std::vector<ContextMenuItem> items;
    for (const auto& root : kMenuRoots) {
        add_verbs(platform, root, items);
        add_handlers(platform, root, items);
    }
    return items;
}

Status menu_set(platform::Platform& platform, std::string_view id, bool enabled) {
    auto target = parse_menu_id(id);
    if (!target) return Error::other("bad id");
    auto& registry = platform.registry;
    // The verb's key must exist (hiding never creates one); opening it tells why it cannot be used.
    if (!target->handler)
        if (auto opened = registry.values(RegRoot::ClassesRoot, target->key_or_clsid, RegView::Native64); !opened.ok())
            return opened.release_error();
    // Only what the list shows: a crafted id must not hide a built-in verb, a verb without a
    // command or a handler the list leaves out.
    auto listed = list_menu_items(platform);
    if (std::none_of(listed.begin(), listed.end(), [&](const ContextMenuItem& item) { return item.id == id; }))
        return Error::other("bad id");
    if (!target->handler) {
        if (enabled) {
            (void)registry.delete_value(RegRoot::ClassesRoot, target->key_or_clsid, "LegacyDisable", RegView::Native64);
            return {};
        }
        return registry.set_value(RegRoot::ClassesRoot, target->key_or_clsid, RegValue::string("LegacyDisable", ""),
                                  RegView::Native64);
    }
    TRY_STATUS(registry.create_key(RegRoot::LocalMachine, kBlockedKey, RegView::Native64));
    if (enabled) {
        (void)registry.delete_value(RegRoot::LocalMachine, kBlockedKey, target->key_or_clsid, RegView::Native64);
        return {};
    }
    return registry.set_value(RegRoot::LocalMachine, kBlockedKey, RegValue::string(target->key_or_clsid, kBlockedByUs),
                              RegView::Native64);
}

}  // namespace orvik::optimizer
