// The posix implementations of the platform services, each over one simulated Machine.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/descriptor_path.h"
#include "platform/posix/icon_theme.h"
#include "platform/posix/machine.h"

namespace orvik::platform::posix {

// Windows attributes other than directory and reparse point live in this extended attribute
// (decimal text of the FILE_ATTRIBUTE_* bits). A file without it reads as Archive.
inline constexpr const char* kAttributesXattr = "user.orvik.attributes";

// The registry key of the services, which the service manager and the sc tool both read.
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// One name inside a folder: no separator, not "." or "..".
bool plain_name(std::string_view name);

// A host folder held open by its descriptor (closed with it), with the host path it was opened
// by. Whatever is renamed or swapped for a link meanwhile, the descriptor is that folder.
class HeldFolder {
public:
    HeldFolder(int fd, std::string host) : m_fd(fd), m_host(std::move(host)) {}
    HeldFolder(HeldFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_host(std::move(other.m_host)) {}
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    int fd() const { return m_fd; }
    const std::string& host() const { return m_host; }
    // A host path that leads to the folder through the descriptor, for calls that take paths only.
    std::string through_descriptor() const { return descriptor_path(m_fd); }
    // The folder's path on the host now; none when it was deleted.
    std::optional<std::string> real_path() const;

private:
    int m_fd;
    std::string m_host;
};

class PosixFileSystem final : public FileSystem {
public:
    explicit PosixFileSystem(Machine& machine) : m_machine(machine) {}

    Result<FileStat> stat(std::string_view path) override;
    Result<std::vector<DirEntry>> list(std::string_view folder) override;
    Result<std::unique_ptr<FileReader>> open_read(std::string_view path) override;
    Result<std::unique_ptr<FileReader>> open_regular_file(std::string_view path) override;
    Result<std::string> read_file(std::string_view path) override;
    Status write_file(std::string_view path, std::string_view bytes, Flush flush) override;
    Status remove_file(std::string_view path) override;
    Status remove_directory(std::string_view path) override;
    Status create_directory(std::string_view path) override;
    Status rename(std::string_view from, std::string_view to, Replace replace) override;
    Status copy_file(std::string_view from, std::string_view to,
                     const std::function<void(uint64_t)>& progress = {}) override;
    Status set_attributes(std::string_view path, uint32_t attributes) override;
    Status create_junction(std::string_view path, std::string_view target) override;
    Result<std::string> read_junction(std::string_view path) override;
    Result<std::string> final_path(std::string_view path) override;
    Result<std::unique_ptr<OpenFolder>> open_folder(std::string_view path) override;
    // The real folder at `path` held open: a link or junction in its place is refused, or, with
    // LinkAtEnd::Follow, the folder it leads to is held.
    enum class LinkAtEnd { Refuse, Follow };
    Result<HeldFolder> hold_folder(std::string_view path, LinkAtEnd link = LinkAtEnd::Refuse);
    // The folder already held, as an OpenFolder.
    std::unique_ptr<OpenFolder> open_held(HeldFolder folder);
    // The entries of the folder open as `fd` (closed after), whose host path is `host`, in
    // NTFS's order; "." and ".." left out.
    std::vector<DirEntry> list_descriptor(int fd, const std::string& host);
    // A folder others may write to (its Unix mode), or of another Unix account, is not.
    Result<bool> admin_only_folder(std::string_view path) override;

    // The stat of a host path, with or without identity.
    Result<FileStat> stat_host(const std::string& host, bool identity);
    Result<FileStat> stat_at(int dirfd, const std::string& folder, std::string_view name, bool identity);
    // stat_at of the entry `name` of the open host folder `dirfd`, looked up case-insensitively
    // when spelled otherwise than on disk; `spelled` gets the name on disk.
    Result<FileStat> stat_named(int dirfd, const std::string& folder, std::string_view name, std::string& spelled);
    // Removes the entry `name` of the open host folder `dirfd` (at `folder`) by the rules of
    // remove_file (a read-only file goes too with `even_read_only`); a name spelled otherwise
    // than on disk is looked up case-insensitively.
    Status remove_at(int dirfd, const std::string& folder, std::string_view name, bool even_read_only);
    // OpenFolder::open_read inside the folder open as `dirfd`, whose host path is `folder`.
    Result<std::unique_ptr<FileReader>> open_read_at(int dirfd, const std::string& folder, std::string_view name);

private:
    Machine& m_machine;
};

class PosixRegistry final : public Registry {
public:
    explicit PosixRegistry(Machine& machine);
    ~PosixRegistry() override;

    bool key_exists(RegRoot root, std::string_view key, RegView view) override;
    Result<std::vector<std::string>> subkeys(RegRoot root, std::string_view key, RegView view) override;
    Result<std::vector<RegValue>> values(RegRoot root, std::string_view key, RegView view) override;
    Result<RegValue> value(RegRoot root, std::string_view key, std::string_view name, RegView view) override;
    Status create_key(RegRoot root, std::string_view key, RegView view) override;
    Status set_value(RegRoot root, std::string_view key, const RegValue& value, RegView view) override;
    Status delete_value(RegRoot root, std::string_view key, std::string_view name, RegView view) override;
    Status delete_tree(RegRoot root, std::string_view key, RegView view) override;

    // The key and everything below it in .reg text (UTF-8, CRLF), as `reg export` writes it;
    // `key_text` is the key as the caller wrote it, root included ("HKCU\Software\X").
    Result<std::string> export_text(std::string_view key_text, RegView view);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

class PosixEnv final : public Env {
public:
    explicit PosixEnv(Machine& machine) : m_machine(machine) {}
    std::optional<std::string> get(std::string_view name) override;
    std::optional<std::string> known_folder(KnownFolder folder) override;
    std::string temp_dir() override;
    std::string exe_path() override;
    std::string computer_name() override;
    std::string user_name() override;
    uint16_t user_ui_language() override;
    std::string resolve_indirect_string(std::string_view text) override;
    // machine.json "session_user" (DOMAIN\name), compared with USERDOMAIN\USERNAME, its SID
    // "session_user_sid" and, for another account, "session_user_admin" (true or false); none
    // when "session_user" is absent.
    std::optional<SessionUser> session_user() override;
    // The file at "exe_path" as it was at the first call: read once then, as the program's
    // start would hold it.
    Result<std::unique_ptr<FileReader>> open_own_image() override;

private:
    Machine& m_machine;
    std::mutex m_image_lock;
    std::shared_ptr<const std::string> m_image;
};

class PosixProcessRunner final : public ProcessRunner {
public:
    PosixProcessRunner(Machine& machine, FileSystem& fs, PosixRegistry& registry, Clock& clock)
        : m_machine(machine), m_fs(fs), m_registry(registry), m_clock(clock) {}
    RunOutput run_hidden(std::string_view program, const std::vector<std::string>& args) override;
    bool spawn_detached(std::string_view program_path, const std::vector<std::string>& args) override;
    Status register_task(std::string_view name, std::string_view xml) override;
    // machine.json "session_id", 1 when absent.
    std::optional<uint32_t> current_session() override;
    RunOutput run_hidden_for(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit) override;
    WorkingSetTrim trim_working_sets() override;
    bool suspend(bool hibernate) override;

private:
    RunOutput run_tool(const std::string& tool, const std::vector<std::string>& args);
    RunOutput sc(const std::vector<std::string>& args);
    RunOutput reg(const std::vector<std::string>& args);
    RunOutput schtasks(const std::vector<std::string>& args);
    void store_task(const std::string& name, Json task);
    bool injected_failure(std::string_view line);
    RunOutput shutdown(const std::vector<std::string>& args);
    RunOutput taskkill(const std::vector<std::string>& args);
    RunOutput wevtutil(const std::vector<std::string>& args);

    Machine& m_machine;
    FileSystem& m_fs;
    PosixRegistry& m_registry;
    Clock& m_clock;
    std::mutex m_lock;  // one tool at a time, as the state file is read and written whole
};

class PosixSampler final : public Sampler {
public:
    CpuTimes cpu_times() override;
    MemoryStatus memory() override;
    std::vector<NetworkCounters> network() override;
    ProcessorInfo processor() override;
    uint64_t uptime_ms() override;
};

class PosixVolumes final : public Volumes {
public:
    explicit PosixVolumes(Machine& machine) : m_machine(machine) {}
    std::vector<VolumeInfo> list() override;
    Result<uint64_t> free_space(std::string_view path) override;

private:
    Machine& m_machine;
};

class PosixShell final : public Shell {
public:
    PosixShell(Machine& machine, PosixFileSystem& fs, Clock& clock) : m_machine(machine), m_fs(fs), m_clock(clock) {}
    Result<RecycleBinInfo> recycle_bin_info() override;
    std::vector<RecycledItem> recycle_bin_items() override;
    Status empty_recycle_bin() override;
    LeftInBin delete_left_in_recycle_bin() override;
    Status send_to_recycle_bin(std::string_view path,
                               const std::optional<RecycleCheck>& checked = std::nullopt) override;
    bool has_recycle_bin(std::string_view path) override;
    Status clear_clipboard() override;
    std::optional<IconImage> file_icon(std::string_view path) override;

private:
    std::string user_sid();  // the name of the user's folder in each bin
    // The items of every user's folder of every bin, each whole or not at all.
    LeftInBin remove_items(bool even_read_only);

    Machine& m_machine;
    PosixFileSystem& m_fs;
    Clock& m_clock;
    std::mutex m_lock;
    // The bin folders cleared of unfinished records since start: once each, not at every delete.
    std::set<std::string> m_tidied_bins;
    IconTheme m_icons = IconTheme::for_desktop();
};

class PosixServiceManager final : public ServiceManager {
public:
    PosixServiceManager(Machine& machine, Registry& registry) : m_machine(machine), m_registry(registry) {}
    Result<std::vector<ServiceStatus>> list() override;

private:
    Machine& m_machine;
    Registry& m_registry;
};

// libcurl. machine.json's "trusted_certificates" (a host path to PEM certificates) adds roots
// to the system's, as an administrator may add roots to a Windows machine's store.
class CurlHttp final : public Http {
public:
    CurlHttp() = default;  // the system's roots only
    explicit CurlHttp(Machine& machine) : m_machine(&machine) {}
    Result<HttpResponse> send(const HttpRequest& request) override;
    std::unique_ptr<HttpAgent> make_agent(const HttpAgentOptions& options) override;

private:
    Machine* m_machine = nullptr;
};

// Whether the simulated service manager has the service running (state.json, then machine.json).
bool service_running(Machine& machine, std::string_view name);

// Every service of a machine over a clock of the caller's choice.
class MachineServices final : public PlatformServices {
public:
    MachineServices(std::unique_ptr<Machine> machine, Clock& clock);
    Platform& platform() override { return m_platform; }
    Machine& machine() { return *m_machine; }
    PosixFileSystem& file_system() { return m_fs; }
    PosixRegistry& registry() { return m_registry; }

private:
    std::unique_ptr<Machine> m_machine;
    PosixEnv m_env;
    PosixFileSystem m_fs;
    PosixRegistry m_registry;
    PosixProcessRunner m_runner;
    PosixSampler m_sampler;
    PosixVolumes m_volumes;
    PosixShell m_shell;
    CurlHttp m_http;
    PosixServiceManager m_services;
    Platform m_platform;
};

}  // namespace orvik::platform::posix
