// A small in-memory Platform for the settings, Windows Update and start-up tests: a registry
// and files in maps, environment values, and a runner whose tool results the test chooses.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "support/fakes.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::testing {

class MemoryRegistry final : public platform::Registry {
public:
    using Key = std::tuple<platform::RegRoot, std::string, platform::RegView>;

    bool key_exists(platform::RegRoot root, std::string_view key, platform::RegView view) override {
        return m_keys.count(make(root, key, view)) > 0;
    }
    Result<std::vector<std::string>> subkeys(platform::RegRoot, std::string_view, platform::RegView) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Result<std::vector<platform::RegValue>> values(platform::RegRoot root, std::string_view key,
                                                   platform::RegView view) override {
        auto it = m_keys.find(make(root, key, view));
        if (it == m_keys.end()) return Error::from_code(ErrorCode::NotFound);
        std::vector<platform::RegValue> out;
        for (auto& [name, value] : it->second) out.push_back(value);
        return out;
    }
    Result<platform::RegValue> value(platform::RegRoot root, std::string_view key, std::string_view name,
                                     platform::RegView view) override {
        auto it = m_keys.find(make(root, key, view));
        if (it == m_keys.end()) return Error::from_code(ErrorCode::NotFound);
        auto found = it->second.find(text::ascii_lower(name));
        if (found == it->second.end()) return Error::from_code(ErrorCode::NotFound);
        return found->second;
    }
    Status create_key(platform::RegRoot root, std::string_view key, platform::RegView view) override {
        if (fail_writes) return Error::from_code(ErrorCode::AccessDenied);
        m_keys[make(root, key, view)];
        return {};
    }
    Status set_value(platform::RegRoot root, std::string_view key, const platform::RegValue& value,
                     platform::RegView view) override {
        if (fail_writes || fail_set_names.count(value.name)) return Error::from_code(ErrorCode::AccessDenied);
        m_keys[make(root, key, view)][text::ascii_lower(value.name)] = value;
        return {};
    }
    Status delete_value(platform::RegRoot root, std::string_view key, std::string_view name,
                        platform::RegView view) override {
        if (fail_writes) return Error::from_code(ErrorCode::AccessDenied);
        auto it = m_keys.find(make(root, key, view));
        if (it == m_keys.end() || it->second.erase(text::ascii_lower(name)) == 0)
            return Error::from_code(ErrorCode::NotFound);
        return {};
    }
    Status delete_tree(platform::RegRoot root, std::string_view key, platform::RegView view) override {
        m_keys.erase(make(root, key, view));
        return {};
    }

    // Shorthands for HKLM.
    void set(std::string_view key, const platform::RegValue& value) {
        (void)set_value(platform::RegRoot::LocalMachine, key, value, platform::RegView::Native64);
    }
    std::optional<platform::RegValue> get(std::string_view key, std::string_view name) {
        auto v = value(platform::RegRoot::LocalMachine, key, name, platform::RegView::Native64);
        if (!v.ok()) return std::nullopt;
        return *v;
    }
    size_t value_count(std::string_view key) {
        auto it = m_keys.find(make(platform::RegRoot::LocalMachine, key, platform::RegView::Native64));
        return it == m_keys.end() ? 0 : it->second.size();
    }

    bool fail_writes = false;
    std::set<std::string> fail_set_names;

private:
    static Key make(platform::RegRoot root, std::string_view key, platform::RegView view) {
        return {root, text::ascii_lower(key), view};
    }
    std::map<Key, std::map<std::string, platform::RegValue>> m_keys;
};

// Reads a copy of a file's content.
class StringReader final : public platform::FileReader {
public:
    explicit StringReader(std::string bytes) : m_bytes(std::move(bytes)) {}
    Result<size_t> read(void* buffer, size_t size) override {
        size_t n = std::min(size, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    Result<platform::FileStat> stat() override {
        platform::FileStat st;
        st.size = m_bytes.size();
        return st;
    }

private:
    std::string m_bytes;
    size_t m_at = 0;
};

class MemoryFileSystem final : public platform::FileSystem {
public:
    Result<platform::FileStat> stat(std::string_view path) override {
        std::string key = norm(path);
        platform::FileStat st;
        if (m_dirs.count(key)) {
            st.kind = platform::FileKind::Directory;
            return st;
        }
        auto it = m_files.find(key);
        if (it == m_files.end()) return Error::from_code(ErrorCode::NotFound);
        st.size = it->second.size();
        return st;
    }
    Result<std::vector<platform::DirEntry>> list(std::string_view) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view path) override {
        auto it = m_files.find(norm(path));
        if (it == m_files.end()) return Error::from_code(ErrorCode::NotFound);
        return std::unique_ptr<platform::FileReader>(new StringReader(it->second));
    }
    Result<std::string> read_file(std::string_view path) override {
        auto it = m_files.find(norm(path));
        if (it == m_files.end()) return Error::from_code(ErrorCode::NotFound);
        return it->second;
    }
    Status write_file(std::string_view path, std::string_view bytes, platform::Flush) override {
        if (fail_writes) return Error::from_code(ErrorCode::AccessDenied);
        m_files[norm(path)] = std::string(bytes);
        return {};
    }
    Status remove_file(std::string_view path) override {
        if (m_files.erase(norm(path)) == 0) return Error::from_code(ErrorCode::NotFound);
        return {};
    }
    Status remove_directory(std::string_view path) override {
        m_dirs.erase(norm(path));
        return {};
    }
    Status create_directory(std::string_view path) override {
        m_dirs.insert(norm(path));
        return {};
    }
    Status rename(std::string_view from, std::string_view to, platform::Replace) override {
        if (fail_renames) return Error::from_code(ErrorCode::AccessDenied);
        auto it = m_files.find(norm(from));
        if (it == m_files.end()) return Error::from_code(ErrorCode::NotFound);
        m_files[norm(to)] = it->second;
        m_files.erase(it);
        return {};
    }
    Status copy_file(std::string_view from, std::string_view to, const std::function<void(uint64_t)>&) override {
        if (fail_writes) return Error::from_code(ErrorCode::AccessDenied);
        auto it = m_files.find(norm(from));
        if (it == m_files.end()) return Error::from_code(ErrorCode::NotFound);
        if (!m_files.emplace(norm(to), it->second).second) return Error::from_code(ErrorCode::AlreadyExists);
        return {};
    }
    Status set_attributes(std::string_view, uint32_t) override { return {}; }
    Status create_junction(std::string_view, std::string_view) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    Result<std::string> read_junction(std::string_view) override { return Error::from_code(ErrorCode::Unsupported); }
    Result<std::string> final_path(std::string_view path) override { return std::string(path); }

    bool has(std::string_view path) { return m_files.count(norm(path)) > 0; }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (auto& [path, bytes] : m_files) out.push_back(path);
        return out;
    }

    bool fail_writes = false;
    bool fail_renames = false;

private:
    static std::string norm(std::string_view path) { return winpath::normalize(path); }
    std::map<std::string, std::string> m_files;
    std::set<std::string> m_dirs;
};

class MemoryEnv final : public platform::Env {
public:
    std::optional<std::string> get(std::string_view name) override {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> known_folder(platform::KnownFolder folder) override {
        if (folder == platform::KnownFolder::ProgramFiles) return "C:\\Program Files";
        return std::nullopt;
    }
    std::string temp_dir() override { return "C:\\Users\\me\\AppData\\Local\\Temp"; }
    std::string exe_path() override { return exe; }
    std::string computer_name() override { return "PC-01"; }
    std::string user_name() override { return "me"; }
    uint16_t user_ui_language() override { return ui_language; }
    std::string resolve_indirect_string(std::string_view text) override { return std::string(text); }
    std::optional<platform::SessionUser> session_user() override { return session; }

    std::map<std::string, std::string> vars{{"APPDATA", "C:\\Users\\me\\AppData\\Roaming"}};
    std::optional<platform::SessionUser> session;  // none: the signed-in user cannot be told
    std::string exe = "C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe";
    uint16_t ui_language = 0x0480;  // Uyghur
};

// Records every tool run; `respond` decides the outcome (all succeed by default).
class ScriptedRunner final : public platform::ProcessRunner {
public:
    platform::RunOutput run_hidden(std::string_view program, const std::vector<std::string>& args) override {
        std::string line(program);
        for (const auto& a : args) line += " " + a;
        calls.push_back(line);
        return respond ? respond(line) : platform::RunOutput{true, ""};
    }
    bool spawn_detached(std::string_view, const std::vector<std::string>&) override { return false; }
    // Recorded as "register_task NAME"; the definitions by name in `registered`.
    Status register_task(std::string_view name, std::string_view xml) override {
        std::string line = "register_task " + std::string(name);
        calls.push_back(line);
        if (respond && !respond(line).ok) return Error::from_code(ErrorCode::AccessDenied, "register_task");
        registered[std::string(name)] = std::string(xml);
        return {};
    }

    std::vector<std::string> calls;
    std::map<std::string, std::string> registered;
    std::function<platform::RunOutput(const std::string&)> respond;
};

class IdleSampler final : public platform::Sampler {
public:
    platform::CpuTimes cpu_times() override { return {++reads, 100 * reads}; }
    platform::MemoryStatus memory() override { return {8ull << 30, 4ull << 30}; }
    std::vector<platform::NetworkCounters> network() override { return {{"eth0", 1000, 2000}}; }
    uint64_t reads = 0;
};

class NoVolumes final : public platform::Volumes {
public:
    std::vector<platform::VolumeInfo> list() override { return {}; }
    Result<uint64_t> free_space(std::string_view) override { return Error::from_code(ErrorCode::Unsupported); }
};

class NoShell final : public platform::Shell {
public:
    Result<platform::RecycleBinInfo> recycle_bin_info() override { return Error::from_code(ErrorCode::Unsupported); }
    Status empty_recycle_bin() override { return Error::from_code(ErrorCode::Unsupported); }
    Status send_to_recycle_bin(std::string_view, const std::optional<platform::RecycleCheck>&) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
    bool has_recycle_bin(std::string_view) override { return false; }
    Status clear_clipboard() override { return {}; }
    std::optional<platform::IconImage> file_icon(std::string_view) override { return std::nullopt; }
};

class NoHttp final : public platform::Http {
public:
    Result<platform::HttpResponse> send(const platform::HttpRequest&) override {
        return Error::from_code(ErrorCode::Unsupported);
    }
};

class NoServices final : public platform::ServiceManager {
public:
    Result<std::vector<platform::ServiceStatus>> list() override { return std::vector<platform::ServiceStatus>{}; }
};

struct MemoryPlatform {
    MemoryEnv env;
    MemoryFileSystem fs;
    MemoryRegistry registry;
    ScriptedRunner runner;
    IdleSampler sampler;
    FakeClock clock;
    NoVolumes volumes;
    NoShell shell;
    NoHttp http;
    NoServices services;
    platform::Platform platform{env, fs, registry, runner, sampler, clock, volumes, shell, http, services};

    static constexpr const char* kDataDir = "C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner";
};

}  // namespace orvik::testing
