// The simulated registry: one tree per root held in memory and stored whole in registry.reg
// (the .reg format, UTF-16LE) after every change. The file is read again when another
// process or a test changed it. Names of keys and values compare case-insensitively.

#include <map>
#include <optional>

#include "platform/posix/services_posix.h"
#include "platform/reg_file.h"
#include "util/text.h"

namespace orvik::platform::posix {
namespace {

// One key of the tree. The map key is the lower-case name used for lookup, while name keeps the
// spelling the key was created with. A node owns its children, so erasing a map entry frees the
// whole subtree and leaves pointers into it dangling.
struct Node {
    std::string name;
    std::map<std::string, std::unique_ptr<Node>> children;  // by lower-case name: enumeration order
    std::vector<RegValue> values;                            // in creation order
};

// The order of this list is the order in which save() writes the roots to the file.
constexpr RegRoot kRoots[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine, RegRoot::Users,
                              RegRoot::CurrentConfig};

// Accepts the short form or the full name from root_name(), in either case, and compares the whole
// text, so "hkcu" matches but "HKCU\Software" does not; callers split the path first.
std::optional<RegRoot> root_from_text(std::string_view text) {
    struct Name {
        std::string_view short_name;
        RegRoot root;
    };
    static constexpr Name kShort[] = {{"HKCR", RegRoot::ClassesRoot},
                                      {"HKCU", RegRoot::CurrentUser},
                                      {"HKLM", RegRoot::LocalMachine},
                                      {"HKU", RegRoot::Users},
                                      {"HKCC", RegRoot::CurrentConfig}};
    for (const auto& n : kShort)
        if (text::iequals_ascii(text, n.short_name) || text::iequals_ascii(text, root_name(n.root))) return n.root;
    return std::nullopt;
}

// Empty parts are dropped, so "\Software\\X\" gives {Software, X}. An empty key gives an empty
// list, which the tree functions take as the root itself.
std::vector<std::string> split_key(std::string_view key) {
    std::vector<std::string> parts;
    for (auto part : text::split(key, '\\'))
        if (!part.empty()) parts.emplace_back(part);
    return parts;
}

// Must fold case the same way as the map keys in Node, which are also made with unicode_lower;
// otherwise values and keys would follow different rules.
bool ieq(std::string_view a, std::string_view b) { return text::unicode_lower(a) == text::unicode_lower(b); }

// The stored path of a key seen through a view. The 32-bit view finds HKLM\Software\X under
// HKLM\Software\WOW6432Node\X (Software\Classes excepted) and the COM keys of HKCR (and of
// HKCU\Software\Classes) under their WOW6432Node; everything else is shared by both views.
std::vector<std::string> physical(RegRoot root, std::vector<std::string> parts, RegView view) {
    if (view != RegView::Wow64_32 || parts.empty()) return parts;
    static constexpr std::string_view kRedirectedClasses[] = {"CLSID", "DirectShow", "Interface", "Media Type",
                                                              "MediaFoundation"};
    // Inserts WOW6432Node in front of the part at index at when that part is a redirected class
    // key. With at = 2, Software\Classes\CLSID\A becomes Software\Classes\WOW6432Node\CLSID\A,
    // while Software\Classes\.txt stays as it is.
    auto redirect_classes = [&](size_t at) {
        if (parts.size() <= at) return;
        for (auto name : kRedirectedClasses)
            if (ieq(parts[at], name)) {
                parts.insert(parts.begin() + static_cast<long>(at), "WOW6432Node");
                return;
            }
    };
    if (root == RegRoot::LocalMachine && ieq(parts[0], "Software")) {
        // Software itself maps to Software\WOW6432Node, so listing it through the 32-bit view
        // shows the keys that view would open.
        if (parts.size() == 1) {
            parts.push_back("WOW6432Node");
        } else if (ieq(parts[1], "Classes")) {
            redirect_classes(2);
        } else if (!ieq(parts[1], "WOW6432Node")) {
            parts.insert(parts.begin() + 1, "WOW6432Node");
        }
    } else if (root == RegRoot::ClassesRoot) {
        redirect_classes(0);
    } else if (root == RegRoot::CurrentUser && parts.size() >= 2 && ieq(parts[0], "Software") &&
               ieq(parts[1], "Classes")) {
        redirect_classes(2);
    }
    return parts;
}

Error not_found(std::string call) { return Error::from_code(ErrorCode::NotFound, std::move(call)); }

// registry.reg must always read back: a name its text form cannot hold is refused before
// anything changes (a line feed in one would empty the registry at the next start).
Status check_names(const std::vector<std::string>& parts, const RegValue* value, std::string_view call) {
    bool ok = !value || regfile::can_carry_name(value->name);
    for (const auto& part : parts) ok = ok && regfile::can_carry_name(part);
    if (ok) return {};
    return Error::from_code(ErrorCode::InvalidArgument, std::string(call) + ": a name registry.reg cannot hold");
}

}  // namespace

// State shared by the public methods. They take the lock, call reload_if_changed(), work on the
// tree and, after a change, call save(). The functions here take no lock themselves, and
// std::mutex is not recursive, so they must not call back into the public methods.
struct PosixRegistry::Impl {
    explicit Impl(Machine& m) : machine(m) {}

    Machine& machine;
    std::mutex lock;
    Node roots[5];
    // Signature of the file as last loaded or written; a different one on disk triggers a reload.
    HostFileSignature seen;
    // Set when the file exists but could not be read or parsed. While it is set, save() refuses to
    // write; it is cleared only when the file's signature changes and a new load begins.
    std::optional<Error> broken;

    // The enumerator is the index, so the values of RegRoot must stay within 0 to 4 to match the
    // array.
    Node& root_node(RegRoot root) { return roots[static_cast<int>(root)]; }

    // Walks down without creating anything and returns null at the first missing part. Empty parts
    // return from itself. The pointer is good only until a reload or an erase, so it must not
    // outlive the lock.
    static Node* find(Node& from, const std::vector<std::string>& parts) {
        Node* node = &from;
        for (const auto& part : parts) {
            auto it = node->children.find(text::unicode_lower(part));
            if (it == node->children.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }

    // Like find(), but creates each missing key on the way. Keys that exist keep their first
    // spelling: making "SOFTWARE\X" under an existing "Software" adds only X.
    static Node& make(Node& from, const std::vector<std::string>& parts) {
        Node* node = &from;
        for (const auto& part : parts) {
            auto& slot = node->children[text::unicode_lower(part)];
            if (!slot) {
                slot = std::make_unique<Node>();
                slot->name = part;
            }
            node = slot.get();
        }
        return *node;
    }

    // Replaces type and data in place when the name exists, so the value keeps its position and
    // original spelling; otherwise it is appended. This keeps names unique within a key.
    static void put_value(Node& node, const RegValue& value) {
        for (auto& existing : node.values)
            if (ieq(existing.name, value.name)) {
                existing.type = value.type;
                existing.data = value.data;
                return;
            }
        node.values.push_back(value);
    }

    void reload_if_changed() {
        HostFileSignature now = HostFileSignature::of(machine.registry_file());
        if (now == seen) return;
        // Everything in memory is discarded before the read. If the load then fails, the trees
        // stay empty and lookups below the roots find nothing.
        for (auto& r : roots) r = Node{};
        // Recorded before the read: a file that changes during the load has a different signature
        // at the next call and is loaded again. It also means a broken file is not parsed again
        // until it changes.
        seen = now;
        broken.reset();
        auto bytes = read_host_file(machine.registry_file());
        if (!bytes.ok()) {
            // A missing file is simply an empty registry, which the first save creates; any other
            // read error blocks writing.
            if (!bytes.error().is(ErrorCode::NotFound)) broken = bytes.error();
            return;
        }
        auto blocks = regfile::parse(*bytes);
        if (!blocks.ok()) {
            broken = blocks.error();
            return;
        }
        // Blocks are applied in file order, so a delete block removes what earlier blocks built
        // and a later block can create the key again. Paths in the file are already physical, so
        // no view is applied here.
        for (const auto& block : *blocks) {
            auto parts = split_key(block.key);
            if (parts.empty()) continue;
            auto root = root_from_text(parts.front());
            if (!root) continue;
            parts.erase(parts.begin());
            if (block.delete_key) {
                erase(*root, parts);
                continue;
            }
            Node& node = make(root_node(*root), parts);
            for (const auto& value : block.values) put_value(node, value);
            for (const auto& name : block.deleted_values)
                std::erase_if(node.values, [&](const RegValue& v) { return ieq(v.name, name); });
        }
    }

    // Finds the parent and removes the last part with all that lies below it. Returns false if the
    // key is missing or parts is empty; that test must come first, since end() - 1 is invalid on
    // an empty list.
    bool erase(RegRoot root, const std::vector<std::string>& parts) {
        if (parts.empty()) return false;
        std::vector<std::string> up(parts.begin(), parts.end() - 1);
        Node* parent = find(root_node(root), up);
        if (!parent) return false;
        return parent->children.erase(text::unicode_lower(parts.back())) > 0;
    }

    // Writes a parent before its children. Each child gets a block even without values, because an
    // empty key would otherwise be lost at the next load.
    static void collect(const Node& node, const std::string& path, bool with_self, std::vector<regfile::Block>& out) {
        if (with_self) out.push_back(regfile::Block{path, false, node.values, {}});
        for (const auto& [_, child] : node.children) collect(*child, path + "\\" + child->name, true, out);
    }

    Status save() {
        // A file we could not read is never overwritten with what little we know.
        if (broken) return Error(ErrorCode::Io, "registry.reg cannot be read: " + broken->text());
        std::vector<regfile::Block> blocks;
        for (RegRoot root : kRoots) {
            const Node& node = root_node(root);
            // A root gets its own block only if it holds values; it exists in memory anyway.
            collect(node, std::string(root_name(root)), !node.values.empty(), blocks);
        }
        std::string bytes = regfile::encode_file(regfile::format_text(blocks));
        TRY_STATUS(write_host_file_atomic(machine.registry_file(), bytes));
        // Takes the signature of the file just written, so the next call does not treat this
        // process's own write as an outside change.
        seen = HostFileSignature::of(machine.registry_file());
        return {};
    }
};

PosixRegistry::PosixRegistry(Machine& machine) : m_impl(std::make_unique<Impl>(machine)) {}
// Defined here, where Impl is complete, because std::unique_ptr needs the full type to destroy it.
PosixRegistry::~PosixRegistry() = default;

bool PosixRegistry::key_exists(RegRoot root, std::string_view key, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    return Impl::find(m_impl->root_node(root), physical(root, split_key(key), view)) != nullptr;
}

// Names come in the order of their lower-case forms but with their stored spelling. An empty key
// lists the top level of the root.
Result<std::vector<std::string>> PosixRegistry::subkeys(RegRoot root, std::string_view key, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    Node* node = Impl::find(m_impl->root_node(root), physical(root, split_key(key), view));
    if (!node) return not_found("RegOpenKeyEx " + std::string(key));
    std::vector<std::string> names;
    names.reserve(node->children.size());
    for (const auto& [_, child] : node->children) names.push_back(child->name);
    return names;
}

Result<std::vector<RegValue>> PosixRegistry::values(RegRoot root, std::string_view key, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    Node* node = Impl::find(m_impl->root_node(root), physical(root, split_key(key), view));
    if (!node) return not_found("RegOpenKeyEx " + std::string(key));
    return node->values;
}

// The error text tells the two failures apart: RegOpenKeyEx for a missing key, RegQueryValueEx for
// a missing value.
Result<RegValue> PosixRegistry::value(RegRoot root, std::string_view key, std::string_view name, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    Node* node = Impl::find(m_impl->root_node(root), physical(root, split_key(key), view));
    if (!node) return not_found("RegOpenKeyEx " + std::string(key));
    for (const auto& v : node->values)
        if (ieq(v.name, name)) return v;
    return not_found("RegQueryValueEx " + std::string(name));
}

Status PosixRegistry::create_key(RegRoot root, std::string_view key, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    // With broken set, save() writes nothing and returns the stored error, so the call ends before
    // the tree is touched.
    if (m_impl->broken) return m_impl->save();
    auto parts = physical(root, split_key(key), view);
    TRY_STATUS(check_names(parts, nullptr, "RegCreateKeyEx"));
    // Creating a key that exists succeeds without rewriting the file.
    if (Impl::find(m_impl->root_node(root), parts)) return {};
    Impl::make(m_impl->root_node(root), parts);
    return m_impl->save();
}

// Creates the key and any missing parents first, so callers need no create_key() beforehand.
Status PosixRegistry::set_value(RegRoot root, std::string_view key, const RegValue& value, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    if (m_impl->broken) return m_impl->save();
    auto parts = physical(root, split_key(key), view);
    TRY_STATUS(check_names(parts, &value, "RegSetValueEx"));
    Node& node = Impl::make(m_impl->root_node(root), parts);
    Impl::put_value(node, value);
    return m_impl->save();
}

Status PosixRegistry::delete_value(RegRoot root, std::string_view key, std::string_view name, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    if (m_impl->broken) return m_impl->save();
    Node* node = Impl::find(m_impl->root_node(root), physical(root, split_key(key), view));
    if (!node) return not_found("RegOpenKeyEx " + std::string(key));
    size_t removed = std::erase_if(node->values, [&](const RegValue& v) { return ieq(v.name, name); });
    if (removed == 0) return not_found("RegDeleteValue " + std::string(name));
    return m_impl->save();
}

// Deletes the physical key: through the 32-bit view, HKLM\Software removes only
// Software\WOW6432Node and leaves the rest of Software in place.
Status PosixRegistry::delete_tree(RegRoot root, std::string_view key, RegView view) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    if (m_impl->broken) return m_impl->save();
    auto parts = physical(root, split_key(key), view);
    // A root key cannot be deleted.
    if (parts.empty()) return Error::from_code(ErrorCode::AccessDenied, "RegDeleteTree of a root");
    if (!m_impl->erase(root, parts)) return not_found("RegDeleteTree " + std::string(key));
    return m_impl->save();
}

// Unlike the other methods, the key text here starts with the root, as in "HKLM\Software\X", so
// the root is split off before the lookup.
Result<std::string> PosixRegistry::export_text(std::string_view key_text, RegView view) {
    auto parts = split_key(key_text);
    if (parts.empty()) return Error::from_code(ErrorCode::InvalidArgument, "reg export");
    auto root = root_from_text(parts.front());
    if (!root) return Error::from_code(ErrorCode::InvalidArgument, "reg export root");
    parts.erase(parts.begin());
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->reload_if_changed();
    Node* node = Impl::find(m_impl->root_node(*root), physical(*root, parts, view));
    if (!node) return not_found("reg export " + std::string(key_text));
    std::string path(root_name(*root));
    // The path is built from the parts as asked for, not the redirected ones: HKLM\Software\X in
    // the 32-bit view is read from Software\WOW6432Node\X but exported as Software\X.
    for (const auto& part : parts) path += "\\" + part;
    std::vector<regfile::Block> blocks;
    Impl::collect(*node, path, true, blocks);
    return regfile::format_text(blocks);
}

}  // namespace orvik::platform::posix
