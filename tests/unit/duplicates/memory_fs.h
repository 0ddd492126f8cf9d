// A small in-memory file system for the duplicate finder's tests: hard links, junctions and
// links, and faults (files that cannot be opened or read, identities that cannot be read).
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::dup::testing {

class MemoryFs final : public platform::FileSystem {
public:
    struct Inode {
        std::string content;
        int64_t modified_ns = 0;
        uint32_t attributes = platform::attr::kArchive;
        uint64_t id = 0;
    };

    MemoryFs() { add_dir("C:"); }
    // Back to an empty drive C:, without faults.
    void clear() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_nodes.clear();
            m_children.clear();
        }
        fail_open.clear();
        fail_read.clear();
        unknown_identity.clear();
        deny_remove.clear();
        add_dir("C:");
    }

    void add_dir(const std::string& path) { add_node(path, Node{platform::FileKind::Directory, nullptr, {}}); }
    void add_file(const std::string& path, std::string content, int64_t modified_ms = 1'600'000'000'000,
                  uint32_t attributes = platform::attr::kArchive) {
        auto inode = std::make_shared<Inode>();
        inode->content = std::move(content);
        inode->modified_ns = modified_ms * 1'000'000;
        inode->attributes = attributes;
        inode->id = ++m_next_id;
        add_node(path, Node{platform::FileKind::File, inode, {}});
    }
    void add_hard_link(const std::string& path, const std::string& existing) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto inode = m_nodes.at(resolve_locked(existing)).inode;
        m_nodes[key(path)] = Node{platform::FileKind::File, inode, {}};
        m_children[key(parent_of(path))].push_back(name_of(path));
    }
    // A junction (to a folder) or symbolic link (to a file or folder).
    void add_link(const std::string& path, const std::string& target, platform::FileKind kind) {
        add_node(path, Node{kind, nullptr, target});
    }
    void replace_with_dir(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_nodes[resolve_locked(path)] = Node{platform::FileKind::Directory, nullptr, {}};
    }
    Inode& inode(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        return *m_nodes.at(resolve_locked(path)).inode;
    }
    bool has(const std::string& path) { return stat(path).ok(); }

    std::set<std::string> fail_open;           // keys of files that cannot be opened
    std::set<std::string> fail_read;           // keys of files whose reads fail
    std::set<std::string> unknown_identity;    // keys whose stat gives no identity
    std::set<std::string> deny_remove;         // keys whose removal is refused
    std::atomic<int> opens{0};
    std::function<void(std::string_view folder)> on_list;  // called before each listing
    std::atomic<int> removes{0};
    static std::string key(std::string_view path) {
        std::string out;
        for (char c : path) out.push_back(c == '/' ? '\\' : c);
        while (out.size() > 2 && out.back() == '\\') out.pop_back();
        return text::unicode_lower(out);
    }

    Result<platform::FileStat> stat(std::string_view path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_nodes.find(resolve_locked(path, false));
        if (found == m_nodes.end()) return Error::from_code(ErrorCode::NotFound, "stat");
        platform::FileStat st = stat_of(found->second);
        if (!unknown_identity.contains(key(path))) {
            st.volume_id = 7;
            st.file_id = found->second.inode ? found->second.inode->id : 0;
        }
        return st;
    }
    Result<std::vector<platform::DirEntry>> list(std::string_view folder) override {
        if (on_list) on_list(folder);
        std::lock_guard<std::mutex> guard(m_lock);
        std::string real = resolve_locked(folder);
        auto found = m_nodes.find(real);
        if (found == m_nodes.end() || found->second.kind != platform::FileKind::Directory)
            return Error::from_code(ErrorCode::NotFound, "list");
        std::vector<platform::DirEntry> out;
        for (const auto& name : m_children[real]) {
            auto child = m_nodes.find(real + "\\" + text::unicode_lower(name));
            if (child == m_nodes.end()) continue;
            out.push_back({name, stat_of(child->second)});
        }
        return out;
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view path) override {
        ++opens;
        std::lock_guard<std::mutex> guard(m_lock);
        if (fail_open.contains(key(path))) return Error::from_code(ErrorCode::AccessDenied, "open");
        auto found = m_nodes.find(resolve_locked(path));
        if (found == m_nodes.end() || !found->second.inode) return Error::from_code(ErrorCode::NotFound, "open");
        platform::FileStat st = stat_of(found->second);
        if (!unknown_identity.contains(key(path))) {
            st.volume_id = 7;
            st.file_id = found->second.inode->id;
        }
        return std::unique_ptr<platform::FileReader>(
            std::make_unique<Reader>(found->second.inode->content, fail_read.contains(key(path)), st));
    }
    Result<std::string> read_file(std::string_view) override { return unsupported(); }
    Status write_file(std::string_view, std::string_view, platform::Flush) override { return unsupported(); }
    Status remove_file(std::string_view path) override { return remove_entry(path, false); }
    // Held folders delete a read-only file as it is, as Windows 10 1809 and later do on NTFS.
    Result<std::unique_ptr<platform::OpenFolder>> open_folder(std::string_view path) override {
        auto st = TRY(stat(path));
        if (st.kind != platform::FileKind::Directory) return Error::from_code(ErrorCode::NotADirectory, "open_folder");
        return std::unique_ptr<platform::OpenFolder>(std::make_unique<Folder>(*this, std::string(path)));
    }
    Status remove_entry(std::string_view path, bool even_read_only) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string real = resolve_locked(path, false);
        auto found = m_nodes.find(real);
        if (found == m_nodes.end()) return Error::from_code(ErrorCode::NotFound, "remove");
        if (found->second.kind == platform::FileKind::Directory) return Error::from_code(ErrorCode::AccessDenied, "remove");
        if (deny_remove.contains(key(path)) ||
            (!even_read_only && found->second.inode && (found->second.inode->attributes & platform::attr::kReadOnly)))
            return Error::from_code(ErrorCode::AccessDenied, "remove");
        m_nodes.erase(found);
        ++removes;
        return {};
    }
    Status remove_directory(std::string_view) override { return unsupported(); }
    Status create_directory(std::string_view) override { return unsupported(); }
    Status rename(std::string_view, std::string_view, platform::Replace) override { return unsupported(); }
    Status copy_file(std::string_view, std::string_view, const std::function<void(uint64_t)>&) override {
        return unsupported();
    }
    Status set_attributes(std::string_view path, uint32_t attributes) override {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_nodes.find(resolve_locked(path));
        if (found == m_nodes.end() || !found->second.inode) return Error::from_code(ErrorCode::NotFound, "attr");
        found->second.inode->attributes = attributes;
        return {};
    }
    Status create_junction(std::string_view, std::string_view) override { return unsupported(); }
    Result<std::string> read_junction(std::string_view) override { return unsupported(); }
    Result<std::string> final_path(std::string_view path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string real = resolve_locked(path);
        if (!m_nodes.contains(real)) return Error::from_code(ErrorCode::NotFound, "final_path");
        return real;
    }

private:
    struct Node {
        platform::FileKind kind;
        std::shared_ptr<Inode> inode;
        std::string target;
    };
    class Folder final : public platform::OpenFolder {
    public:
        Folder(MemoryFs& fs, std::string path) : m_fs(fs), m_path(std::move(path)) {}
        Status remove_file(std::string_view name) override { return m_fs.remove_entry(join(name), false); }
        Status remove_file_even_read_only(std::string_view name) override { return m_fs.remove_entry(join(name), true); }
        Result<platform::FileStat> stat(std::string_view name) override { return m_fs.stat(join(name)); }
        Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view name) override {
            return m_fs.open_read(join(name));
        }

    private:
        std::string join(std::string_view name) const { return winpath::join(m_path, name); }
        MemoryFs& m_fs;
        std::string m_path;
    };
    class Reader final : public platform::FileReader {
    public:
        Reader(std::string content, bool fail, platform::FileStat st)
            : m_content(std::move(content)), m_fail(fail), m_stat(st) {}
        Result<platform::FileStat> stat() override { return m_stat; }
        Result<size_t> read(void* buffer, size_t size) override {
            if (m_fail) return Error::from_code(ErrorCode::Io, "read");
            size_t n = std::min(size, m_content.size() - m_offset);
            std::memcpy(buffer, m_content.data() + m_offset, n);
            m_offset += n;
            return n;
        }

    private:
        std::string m_content;
        bool m_fail;
        platform::FileStat m_stat;
        size_t m_offset = 0;
    };

    static Error unsupported() { return Error::from_code(ErrorCode::Unsupported, "memory fs"); }
    static std::string parent_of(const std::string& path) {
        std::string k = path;
        while (k.size() > 2 && (k.back() == '\\' || k.back() == '/')) k.pop_back();
        size_t cut = k.find_last_of("\\/");
        return cut == std::string::npos ? std::string() : k.substr(0, cut);
    }
    static std::string name_of(const std::string& path) {
        std::string k = path;
        while (k.size() > 2 && (k.back() == '\\' || k.back() == '/')) k.pop_back();
        size_t cut = k.find_last_of("\\/");
        return cut == std::string::npos ? k : k.substr(cut + 1);
    }
    void add_node(const std::string& path, Node node) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Every drive a file is put on exists, as C: does.
        if (path.size() > 2 && path[1] == ':') m_nodes.try_emplace(key(path.substr(0, 2)), Node{platform::FileKind::Directory, nullptr, {}});
        m_nodes[key(path)] = std::move(node);
        if (path.size() > 2) m_children[key(parent_of(path))].push_back(name_of(path));
    }
    // The key of the node a path names, links on the way followed (and the last one too when
    // `follow_last`). "." components are dropped, as Windows does.
    std::string resolve_locked(std::string_view path, bool follow_last = true) {
        std::string k = key(path);
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= k.size()) {
            size_t end = k.find('\\', start);
            if (end == std::string::npos) end = k.size();
            std::string part = k.substr(start, end - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = end + 1;
        }
        std::string current;
        for (size_t i = 0; i < parts.size(); ++i) {
            current = current.empty() ? parts[i] : current + "\\" + parts[i];
            bool last = i + 1 == parts.size();
            for (int hops = 0; hops < 8; ++hops) {
                auto found = m_nodes.find(current);
                if (found == m_nodes.end() || found->second.target.empty() || (last && !follow_last)) break;
                current = key(found->second.target);
            }
        }
        return current;
    }
    static platform::FileStat stat_of(const Node& node) {
        platform::FileStat st;
        st.kind = node.kind;
        if (node.inode) {
            st.size = node.inode->content.size();
            st.modified_ns = node.inode->modified_ns;
            st.attributes = node.inode->attributes;
        } else if (node.kind == platform::FileKind::Directory) {
            st.attributes = platform::attr::kDirectory;
        } else {
            st.attributes = platform::attr::kReparsePoint;
        }
        return st;
    }

    std::mutex m_lock;
    std::map<std::string, Node> m_nodes;
    std::map<std::string, std::vector<std::string>> m_children;
    uint64_t m_next_id = 0;
};

class FakeEnv final : public platform::Env {
public:
    std::map<std::string, std::string> values;
    std::optional<std::string> get(std::string_view name) override {
        auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> known_folder(platform::KnownFolder) override { return std::nullopt; }
    std::string temp_dir() override { return "C:\\Temp"; }
    std::string exe_path() override { return {}; }
    std::string computer_name() override { return "PC"; }
    std::string user_name() override { return "me"; }
    uint16_t user_ui_language() override { return 0x409; }
    std::string resolve_indirect_string(std::string_view text) override { return std::string(text); }
};

// Records Recycle Bin moves; drives listed in `fixed` keep a bin.
class FakeShell final : public platform::Shell {
public:
    explicit FakeShell(MemoryFs& fs) : m_fs(fs) {}
    std::vector<std::string> recycled;
    std::set<std::string> refuse;  // keys the bin refuses
    std::set<std::string> fixed{"C:\\"};

    Result<platform::RecycleBinInfo> recycle_bin_info() override { return platform::RecycleBinInfo{}; }
    Status empty_recycle_bin() override { return {}; }
    Status send_to_recycle_bin(std::string_view path, const std::optional<platform::RecycleCheck>&) override {
        recycled.emplace_back(path);
        if (refuse.contains(MemoryFs::key(path))) return Error::from_code(ErrorCode::AccessDenied, "recycle");
        return m_fs.remove_file(path);
    }
    bool has_recycle_bin(std::string_view root) override { return fixed.contains(std::string(root)); }
    Status clear_clipboard() override { return {}; }
    std::optional<platform::IconImage> file_icon(std::string_view) override { return std::nullopt; }

private:
    MemoryFs& m_fs;
};

}  // namespace orvik::dup::testing
