// A small Windows machine in memory for the cleaner's tests: files, folders, junctions and
// read-only files on drive C:, a registry with both views, a Recycle Bin, a recording process
// runner that performs "reg export". Exact spelling only (no case folding) keeps it simple.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cleaner/guards.h"
#include "cleaner/deletion.h"
#include "cleaner/walk.h"
#include "platform/platform.h"
#include "support/fakes.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::testing::cleaner_fakes {

class MemoryFileSystem final : public platform::FileSystem {
public:
    struct Node {
        platform::FileKind kind = platform::FileKind::File;
        uint64_t size = 0;
        int64_t modified_ns = 0;
        uint32_t attributes = 0;
        std::string target;   // links
        std::string content;
        uint64_t id = 0;      // the file id stat reports; a node made anew gets a new one
        bool is_link() const {
            return kind == platform::FileKind::Junction || kind == platform::FileKind::Symlink;
        }
    };

    void add_folder(const std::string& path) {
        std::lock_guard<std::mutex> g(m_lock);
        std::string p = winpath::normalize(path);
        while (!p.empty()) {
            auto& node = m_nodes[p];
            node.kind = platform::FileKind::Directory;
            if (node.id == 0) node.id = ++m_next_id;
            std::string up = winpath::parent(p);
            if (up == p) break;
            p = up;
        }
    }
    void add_file(const std::string& path, uint64_t size, int64_t modified_ns = 0, uint32_t attributes = 0) {
        add_folder(winpath::parent(path));
        std::lock_guard<std::mutex> g(m_lock);
        Node node;
        node.size = size;
        node.modified_ns = modified_ns;
        node.attributes = attributes;
        node.id = ++m_next_id;
        m_nodes[winpath::normalize(path)] = node;
    }
    void add_link(const std::string& path, const std::string& target,
                  platform::FileKind kind = platform::FileKind::Junction) {
        add_folder(winpath::parent(path));
        std::lock_guard<std::mutex> g(m_lock);
        Node node;
        node.kind = kind;
        node.target = winpath::normalize(target);
        node.attributes = platform::attr::kReparsePoint;
        node.id = ++m_next_id;
        m_nodes[winpath::normalize(path)] = node;
    }
    // Removes a path and everything below it, as a test's hand would.
    void erase_tree(const std::string& path) {
        std::lock_guard<std::mutex> g(m_lock);
        std::string p = winpath::normalize(path);
        for (auto it = m_nodes.begin(); it != m_nodes.end();) {
            if (it->first == p || winpath::is_within(it->first, p)) it = m_nodes.erase(it);
            else ++it;
        }
    }
    bool has(const std::string& path) {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nodes.count(winpath::normalize(path)) > 0;
    }
    std::string content(const std::string& path) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_nodes.find(winpath::normalize(path));
        return it == m_nodes.end() ? std::string() : it->second.content;
    }
    size_t count_below(const std::string& path) {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (auto& [p, node] : m_nodes)
            if (p != winpath::normalize(path) && winpath::is_within(p, path)) ++n;
        return n;
    }
    // Files that refuse deletion, as if held open.
    std::set<std::string> locked;
    // Called before each listing of a folder (a test can change the machine mid-walk).
    std::function<void(const std::string&)> on_list;

    Result<platform::FileStat> stat(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto node = find(path, false);
        if (!node) return Error::from_code(ErrorCode::NotFound, "stat");
        // Identity from stat only: a listing carries none, as on Windows.
        platform::FileStat st = to_stat(*node);
        st.volume_id = 1;
        st.file_id = node->id;
        return st;
    }
    Result<std::vector<platform::DirEntry>> list(std::string_view folder) override {
        if (on_list) on_list(winpath::normalize(folder));
        std::lock_guard<std::mutex> g(m_lock);
        auto resolved = resolve(folder, true);
        if (!resolved) return Error::from_code(ErrorCode::NotFound, "list");
        auto it = m_nodes.find(*resolved);
        if (it == m_nodes.end() || it->second.kind != platform::FileKind::Directory)
            return Error::from_code(ErrorCode::NotADirectory, "list");
        std::vector<platform::DirEntry> out;
        size_t depth = winpath::components(*resolved).size();
        for (auto& [p, node] : m_nodes) {
            if (p == *resolved || !winpath::is_within(p, *resolved)) continue;
            if (winpath::components(p).size() != depth + 1) continue;
            out.push_back({std::string(winpath::file_name(p)), to_stat(node)});
        }
        return out;
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Result<std::string> read_file(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto node = find(path, true);
        if (!node) return Error::from_code(ErrorCode::NotFound);
        return node->content;
    }
    Status write_file(std::string_view path, std::string_view bytes, platform::Flush) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto resolved = resolve(winpath::parent(path), true);
        if (!resolved || !m_nodes.count(*resolved)) return Error::from_code(ErrorCode::NotFound);
        Node& node = m_nodes[winpath::join(*resolved, winpath::file_name(path))];
        node.kind = platform::FileKind::File;
        if (node.id == 0) node.id = ++m_next_id;
        node.content = std::string(bytes);
        node.size = bytes.size();
        return {};
    }
    Status remove_file(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto resolved = resolve(path, false);
        if (!resolved) return Error::from_code(ErrorCode::NotFound);
        auto it = m_nodes.find(*resolved);
        if (it == m_nodes.end()) return Error::from_code(ErrorCode::NotFound);
        if (it->second.kind == platform::FileKind::Directory) return Error::from_code(ErrorCode::IsADirectory);
        if (it->second.attributes & platform::attr::kReadOnly) return Error::from_code(ErrorCode::AccessDenied);
        if (locked.count(*resolved)) return Error::from_code(ErrorCode::InUse);
        m_nodes.erase(it);
        return {};
    }
    Status remove_directory(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto resolved = resolve(path, false);
        if (!resolved) return Error::from_code(ErrorCode::NotFound);
        auto it = m_nodes.find(*resolved);
        if (it == m_nodes.end()) return Error::from_code(ErrorCode::NotFound);
        if (it->second.kind == platform::FileKind::Directory) {
            for (auto& [p, node] : m_nodes)
                if (p != *resolved && winpath::is_within(p, *resolved)) return Error::from_code(ErrorCode::NotEmpty);
        } else if (!(it->second.kind == platform::FileKind::Junction || it->second.kind == platform::FileKind::Symlink)) {
            return Error::from_code(ErrorCode::NotADirectory);
        }
        m_nodes.erase(it);
        return {};
    }
    Status create_directory(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        std::string p = winpath::normalize(path);
        if (fail_create_directory) return Error::from_code(ErrorCode::AccessDenied);
        if (m_nodes.count(p)) return Error::from_code(ErrorCode::AlreadyExists);
        if (!m_nodes.count(winpath::parent(p))) return Error::from_code(ErrorCode::NotFound);
        m_nodes[p].kind = platform::FileKind::Directory;
        m_nodes[p].id = ++m_next_id;
        return {};
    }
    Status rename(std::string_view, std::string_view, platform::Replace) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Status copy_file(std::string_view, std::string_view, const std::function<void(uint64_t)>&) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Status set_attributes(std::string_view path, uint32_t attributes) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto resolved = resolve(path, false);
        if (!resolved || !m_nodes.count(*resolved)) return Error::from_code(ErrorCode::NotFound);
        m_nodes[*resolved].attributes = attributes;
        return {};
    }
    Status create_junction(std::string_view, std::string_view) override { return Error::from_code(ErrorCode::Unsupported); }
    Result<std::string> read_junction(std::string_view) override { return Error::from_code(ErrorCode::Unsupported); }
    Result<std::string> final_path(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto resolved = resolve(path, true);
        if (!resolved || !m_nodes.count(*resolved)) return Error::from_code(ErrorCode::NotFound);
        return *resolved;
    }

    bool fail_create_directory = false;

private:
    static platform::FileStat to_stat(const Node& node) {
        platform::FileStat st;
        st.kind = node.kind;
        st.size = node.kind == platform::FileKind::File ? node.size : 0;
        st.modified_ns = node.modified_ns;
        st.attributes = node.attributes | (node.kind == platform::FileKind::Directory ? platform::attr::kDirectory : 0);
        return st;
    }
    // The stored path a Windows path names: "." and ".." resolved, links on the way followed
    // (the last one too when follow_last).
    std::optional<std::string> resolve(std::string_view path, bool follow_last) {
        std::vector<std::string> todo;
        for (auto part : winpath::components(path)) todo.emplace_back(part);
        std::reverse(todo.begin(), todo.end());
        std::string current;
        int hops = 0;
        while (!todo.empty()) {
            std::string part = todo.back();
            todo.pop_back();
            if (current.empty()) { current = part + "\\"; continue; }
            if (part == ".") continue;
            if (part == "..") { std::string up = winpath::parent(current); if (!up.empty()) current = up; continue; }
            current = winpath::join(current, part);
            auto it = m_nodes.find(current);
            if (it != m_nodes.end() && it->second.is_link() && (follow_last || !todo.empty())) {
                if (++hops > 32) return std::nullopt;
                std::vector<std::string> target;
                for (auto t : winpath::components(it->second.target)) target.emplace_back(t);
                for (auto t = target.rbegin(); t != target.rend(); ++t) todo.push_back(*t);
                current.clear();
            }
        }
        return winpath::normalize(current);
    }
    const Node* find(std::string_view path, bool follow_last) {
        auto resolved = resolve(path, follow_last);
        if (!resolved) return nullptr;
        auto it = m_nodes.find(*resolved);
        return it == m_nodes.end() ? nullptr : &it->second;
    }

    std::mutex m_lock;
    std::map<std::string, Node> m_nodes;
    uint64_t m_next_id = 0;
};

class MemoryRegistry final : public platform::Registry {
public:
    using Key = std::tuple<platform::RegRoot, std::string, platform::RegView>;
    struct Data {
        std::map<std::string, platform::RegValue> values;
    };
    static std::string lower(std::string_view s) { return text::unicode_lower(s); }

    bool key_exists(platform::RegRoot root, std::string_view key, platform::RegView view) override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_keys.count({root, lower(key), view}) > 0;
    }
    Result<std::vector<std::string>> subkeys(platform::RegRoot, std::string_view, platform::RegView) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Result<std::vector<platform::RegValue>> values(platform::RegRoot root, std::string_view key,
                                                   platform::RegView view) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_keys.find({root, lower(key), view});
        if (it == m_keys.end()) return Error::from_code(ErrorCode::NotFound);
        std::vector<platform::RegValue> out;
        for (auto& [n, v] : it->second.values) out.push_back(v);
        return out;
    }
    Result<platform::RegValue> value(platform::RegRoot root, std::string_view key, std::string_view name,
                                     platform::RegView view) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_keys.find({root, lower(key), view});
        if (it == m_keys.end()) return Error::from_code(ErrorCode::NotFound);
        auto v = it->second.values.find(lower(name));
        if (v == it->second.values.end()) return Error::from_code(ErrorCode::NotFound);
        return v->second;
    }
    Status create_key(platform::RegRoot root, std::string_view key, platform::RegView view) override {
        std::lock_guard<std::mutex> g(m_lock);
        std::string k = lower(key);
        while (!k.empty()) {
            m_keys[{root, k, view}];
            size_t cut = k.find_last_of('\\');
            if (cut == std::string::npos) break;
            k = k.substr(0, cut);
        }
        return {};
    }
    Status set_value(platform::RegRoot root, std::string_view key, const platform::RegValue& value,
                     platform::RegView view) override {
        (void)create_key(root, key, view);
        std::lock_guard<std::mutex> g(m_lock);
        m_keys[{root, lower(key), view}].values[lower(value.name)] = value;
        return {};
    }
    Status delete_value(platform::RegRoot root, std::string_view key, std::string_view name,
                        platform::RegView view) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_keys.find({root, lower(key), view});
        if (it == m_keys.end() || !it->second.values.erase(lower(name))) return Error::from_code(ErrorCode::NotFound);
        return {};
    }
    Status delete_tree(platform::RegRoot root, std::string_view key, platform::RegView view) override {
        std::lock_guard<std::mutex> g(m_lock);
        std::string k = lower(key);
        bool any = false;
        for (auto it = m_keys.begin(); it != m_keys.end();) {
            auto& [r, name, v] = it->first;
            if (r == root && v == view && (name == k || name.rfind(k + "\\", 0) == 0)) {
                it = m_keys.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any ? Status{} : Status{Error::from_code(ErrorCode::NotFound)};
    }

private:
    std::mutex m_lock;
    std::map<Key, Data> m_keys;
};

class MemoryShell final : public platform::Shell {
public:
    Result<platform::RecycleBinInfo> recycle_bin_info() override {
        ++queries;
        if (query_fails) return Error::from_code(ErrorCode::Other);
        return bin;
    }
    std::vector<platform::RecycledItem> recycle_bin_items() override { return recycled; }
    Status empty_recycle_bin() override {
        ++empties;
        // Items that cannot be deleted stay, whatever the shell answers.
        if (stays) bin = *stays;
        else if (!empty_fails) bin = {};
        if (bin.items == 0) recycled.clear();
        if (empty_fails) return Error::from_code(empty_error);
        return {};
    }
    // The program's own deletion of what the shell left: by default it finds nothing it can take.
    platform::LeftInBin delete_left_in_recycle_bin() override {
        if (own_leaves) bin = *own_leaves;
        platform::LeftInBin left{own_stayed, Status{}};
        if (own_error) left.unreached = Error::from_code(*own_error);
        return left;
    }
    Status send_to_recycle_bin(std::string_view, const std::optional<platform::RecycleCheck>&) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    bool has_recycle_bin(std::string_view) override { return true; }
    Status clear_clipboard() override {
        ++clipboard_clears;
        return {};
    }
    std::optional<platform::IconImage> file_icon(std::string_view path) override {
        std::lock_guard<std::mutex> g(m_lock);
        icon_requests.emplace_back(path);
        if (!icon) return std::nullopt;
        return icon(std::string(path));
    }

    platform::RecycleBinInfo bin;
    std::vector<platform::RecycledItem> recycled;
    bool query_fails = false;
    bool empty_fails = false;
    ErrorCode empty_error = ErrorCode::Other;
    std::optional<platform::RecycleBinInfo> stays;
    std::optional<platform::RecycleBinInfo> own_leaves;  // what stays after the program's own deletion
    std::optional<ErrorCode> own_error;                // a bin folder the program could not go through
    std::vector<platform::StayedItem> own_stayed;      // the items its deletion left, each with why
    std::atomic<int> queries{0}, empties{0}, clipboard_clears{0};
    std::function<std::optional<platform::IconImage>(const std::string&)> icon;
    std::vector<std::string> icon_requests;

private:
    std::mutex m_lock;
};

class MemoryEnv final : public platform::Env {
public:
    std::map<std::string, std::string> values;
    std::map<platform::KnownFolder, std::string> known;
    std::optional<std::string> get(std::string_view name) override {
        for (auto& [k, v] : values)
            if (text::iequals_ascii(k, name)) return v;
        return std::nullopt;
    }
    std::optional<std::string> known_folder(platform::KnownFolder folder) override {
        auto it = known.find(folder);
        if (it == known.end()) return std::nullopt;
        return it->second;
    }
    std::string temp_dir() override { return "C:\\Temp"; }
    std::string exe_path() override { return ""; }
    std::string computer_name() override { return "PC"; }
    std::string user_name() override { return "me"; }
    uint16_t user_ui_language() override { return 0x409; }
    std::string resolve_indirect_string(std::string_view text) override { return std::string(text); }
};

// Records every tool run; "reg export" writes a file unless the key is in `failing_exports`.
class RecordingRunner final : public platform::ProcessRunner {
public:
    explicit RecordingRunner(MemoryFileSystem& fs) : m_fs(fs) {}
    platform::RunOutput run_hidden(std::string_view program, const std::vector<std::string>& args) override {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<std::string> call{std::string(program)};
        call.insert(call.end(), args.begin(), args.end());
        calls.push_back(call);
        if (program == "reg" && args.size() == 5 && args[0] == "export") {
            if (failing_exports.count(args[1] + " " + args[4])) return {false, ""};
            if (!m_fs.write_file(args[2], "Windows Registry Editor Version 5.00\r\n\r\n[" + args[1] + "]\r\n",
                                 platform::Flush::No).ok())
                return {false, ""};
            return {true, ""};
        }
        return {true, ""};
    }
    bool spawn_detached(std::string_view, const std::vector<std::string>&) override { return false; }

    std::vector<std::vector<std::string>> calls;
    std::set<std::string> failing_exports;  // "key /reg:64"

private:
    MemoryFileSystem& m_fs;
    std::mutex m_lock;
};

class NullSampler final : public platform::Sampler {
public:
    platform::CpuTimes cpu_times() override { return {}; }
    platform::MemoryStatus memory() override { return {}; }
    std::vector<platform::NetworkCounters> network() override { return {}; }
};
class NullVolumes final : public platform::Volumes {
public:
    std::vector<platform::VolumeInfo> list() override { return {}; }
    Result<uint64_t> free_space(std::string_view) override { return Error::from_code(ErrorCode::Unsupported); }
};
class NullHttp final : public platform::Http {
public:
    Result<platform::HttpResponse> send(const platform::HttpRequest&) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
};
class NullServices final : public platform::ServiceManager {
public:
    Result<std::vector<platform::ServiceStatus>> list() override { return Error::from_code(ErrorCode::Unsupported); }
};

struct MemoryMachine {
    MemoryFileSystem fs;
    MemoryRegistry registry;
    MemoryShell shell;
    MemoryEnv env;
    RecordingRunner runner{fs};
    testing::FakeClock clock;
    NullSampler sampler;
    NullVolumes volumes;
    NullHttp http;
    NullServices services;
    platform::Platform platform{env, fs, registry, runner, sampler, clock, volumes, shell, http, services};

    MemoryMachine() {
        fs.add_folder("C:\\");
        env.values = {{"WINDIR", "C:\\Windows"},
                      {"SystemDrive", "C:"},
                      {"USERPROFILE", "C:\\Users\\me"},
                      {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
                      {"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"},
                      {"TEMP", "C:\\Users\\me\\AppData\\Local\\Temp"},
                      {"ProgramData", "C:\\ProgramData"},
                      {"ProgramFiles", "C:\\Program Files"},
                      {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                      {"ProgramW6432", "C:\\Program Files"},
                      {"PUBLIC", "C:\\Users\\Public"}};
        env.known = {{platform::KnownFolder::Desktop, "C:\\Users\\me\\Desktop"},
                     {platform::KnownFolder::Documents, "C:\\Users\\me\\Documents"}};
        for (auto& [k, v] : env.values)
            if (winpath::is_absolute(v)) fs.add_folder(v);
        for (auto& [k, v] : env.known) fs.add_folder(v);
    }
};

// A folder as a scan of it now would record it (where it leads, the folders walked below it),
// and the walked folder of each file found there.
struct ScannedRoot {
    cleaner::FoundRoot root;
    std::map<std::string, uint32_t> folder_of;  // by the path as walked
    std::map<std::string, platform::FileVersion> version_of;
    uint32_t folder(const std::string& path) const {
        auto found = folder_of.find(path);
        return found == folder_of.end() ? cleaner::WalkedFolder::kRoot : found->second;
    }
    // The version the scan saw; a path it did not see gets one no file has.
    platform::FileVersion seen(const std::string& path) const {
        auto found = version_of.find(path);
        return found == version_of.end() ? platform::FileVersion{UINT64_MAX, -1} : found->second;
    }
    cleaner::Deleter::Removal remove(cleaner::Deleter& deleter, const std::string& path) const {
        return deleter.delete_file(path, root, folder(path), seen(path));
    }
};
inline ScannedRoot scan_root(platform::FileSystem& fs, const std::string& path) {
    ScannedRoot out;
    auto target = cleaner::folder_target(fs, path);
    if (!target) {
        out.root.path = path;
        return out;
    }
    out.root = cleaner::found_root(path, *target);
    std::vector<cleaner::TreeMatch> kept;
    cleaner::collect_tree(fs, nullptr, path, 0, [](const std::string&, const platform::DirEntry& entry) {
        return entry.stat.kind == platform::FileKind::Directory ? cleaner::Verdict::Skip : cleaner::Verdict::Keep;
    }, kept, nullptr, &out.root.walked);
    for (const cleaner::TreeMatch& match : kept) {
        out.folder_of[match.path] = match.folder;
        out.version_of[match.path] = {match.size, match.modified_ns};
    }
    return out;
}

}  // namespace orvik::testing::cleaner_fakes
