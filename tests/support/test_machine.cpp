#ifndef _WIN32

#include "support/test_machine.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "util/text.h"
#include "util/winpath.h"

namespace orvik::testing {

using platform::posix::Machine;

namespace {

std::string make_temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvik-machine-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

template <typename R>
void expect_ok(const R& result, std::string_view what) {
    if (!result.ok()) ADD_FAILURE() << what << ": " << result.error().text() << " (" << result.error().call() << ")";
}

}  // namespace

TestMachine::TestMachine(const std::string& user) : m_folder(make_temp_folder()) {
    auto created = Machine::create_standard(m_folder, user);
    if (!created.ok()) throw std::runtime_error("test machine: " + created.error().text());
    auto machine = Machine::open(m_folder);
    if (!machine.ok()) throw std::runtime_error("test machine: " + machine.error().text());
    m_services = std::make_unique<platform::posix::MachineServices>(std::move(*machine), m_clock);
}

TestMachine::~TestMachine() {
    m_services.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

platform::Platform TestMachine::platform_with(platform::FileSystem& fs) {
    platform::Platform& p = platform();
    return platform::Platform{p.env, fs, p.registry, p.runner, p.sampler, p.clock, p.volumes, p.shell, p.http, p.services};
}

std::string TestMachine::host_path(std::string_view windows_path) {
    auto host = machine().to_host(windows_path);
    expect_ok(host, "host path of " + std::string(windows_path));
    return host.ok() ? *host : std::string();
}

void TestMachine::add_dir(std::string_view path) {
    expect_ok(platform::create_directories(fs(), path), "create " + std::string(path));
}

void TestMachine::add_file(std::string_view path, std::string_view content, const FileOptions& options) {
    add_dir(winpath::parent(path));
    expect_ok(fs().write_file(path, content, platform::Flush::No), "write " + std::string(path));
    if (options.modified_ns) set_modified(path, *options.modified_ns);
    if (options.attributes) set_attributes(path, options.attributes);
}

void TestMachine::add_sparse_file(std::string_view path, uint64_t size, const FileOptions& options) {
    add_file(path, {}, {});
    if (::truncate(host_path(path).c_str(), static_cast<off_t>(size)) != 0) ADD_FAILURE() << "truncate " << path;
    if (options.modified_ns) set_modified(path, *options.modified_ns);
    if (options.attributes) set_attributes(path, options.attributes);
}

void TestMachine::add_junction(std::string_view path, std::string_view target) {
    add_dir(winpath::parent(path));
    expect_ok(fs().create_junction(path, target), "junction " + std::string(path));
}

void TestMachine::add_symlink(std::string_view path, std::string_view link_text) {
    add_dir(winpath::parent(path));
    std::string text(link_text);
    if (text.empty() || text[0] != '/')
        for (char& c : text)
            if (c == '\\') c = '/';
    if (::symlink(text.c_str(), host_path(path).c_str()) != 0) ADD_FAILURE() << "symlink " << path;
}

void TestMachine::set_attributes(std::string_view path, uint32_t attributes) {
    expect_ok(fs().set_attributes(path, attributes), "attributes of " + std::string(path));
}

void TestMachine::set_modified(std::string_view path, int64_t modified_ns) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = modified_ns / 1'000'000'000;
    times[1].tv_nsec = modified_ns % 1'000'000'000;
    if (::utimensat(AT_FDCWD, host_path(path).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        ADD_FAILURE() << "utimensat " << path;
}

bool TestMachine::exists(std::string_view path) { return platform::exists(fs(), path); }

std::string TestMachine::read(std::string_view path) {
    auto content = fs().read_file(path);
    expect_ok(content, "read " + std::string(path));
    return content.ok() ? *content : std::string();
}

void TestMachine::set_reg(platform::RegRoot root, std::string_view key, const platform::RegValue& value,
                          platform::RegView view) {
    expect_ok(registry().set_value(root, key, value, view), "set " + std::string(key));
}

void TestMachine::add_reg_key(platform::RegRoot root, std::string_view key, platform::RegView view) {
    expect_ok(registry().create_key(root, key, view), "create " + std::string(key));
}

void TestMachine::add_service(std::string_view name, uint32_t start, uint32_t delayed, bool running,
                              std::string_view image_path) {
    using platform::RegValue;
    std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + std::string(name);
    auto root = platform::RegRoot::LocalMachine;
    set_reg(root, key, RegValue::string("DisplayName", name));
    set_reg(root, key, RegValue::string("ImagePath", image_path, platform::RegType::ExpandSz));
    set_reg(root, key, RegValue::dword_value("Start", start));
    set_reg(root, key, RegValue::dword_value("Type", 0x20));
    if (delayed) set_reg(root, key, RegValue::dword_value("DelayedAutostart", delayed));
    std::string n(name);
    machine().update_state([&](Json& state) { state["services"][n]["running"] = running; });
}

void TestMachine::set_env(std::string_view name, std::string_view value) {
    std::string n(name), v(value);
    expect_ok(machine().update_config([&](Json& c) {
        Json& env = c["env"];
        for (auto it = env.begin(); it != env.end(); ++it)
            if (text::iequals_ascii(it.key(), n)) {
                env.erase(it);
                break;
            }
        env[n] = v;
    }), "set env");
}

void TestMachine::unset_env(std::string_view name) {
    std::string n(name);
    expect_ok(machine().update_config([&](Json& c) {
        Json& env = c["env"];
        for (auto it = env.begin(); it != env.end(); ++it)
            if (text::iequals_ascii(it.key(), n)) {
                env.erase(it);
                break;
            }
    }), "unset env");
}

void TestMachine::set_known_folder(platform::KnownFolder folder, std::string_view path) {
    std::string name(platform::known_folder_name(folder)), p(path);
    expect_ok(machine().update_config([&](Json& c) {
        if (p.empty())
            c["known_folders"].erase(name);
        else
            c["known_folders"][name] = p;
    }), "known folder");
}

void TestMachine::add_drive(std::string_view letter, std::string_view label, bool removable,
                            std::optional<bool> recycle_bin) {
    std::string l = std::string(letter.substr(0, 1)) + ":";
    Json entry = {{"path", "drives/" + l.substr(0, 1)}, {"label", std::string(label)}, {"fs", removable ? "FAT32" : "NTFS"},
                  {"removable", removable}};
    if (recycle_bin) entry["recycle_bin"] = *recycle_bin;
    expect_ok(machine().update_config([&](Json& c) { c["drives"][l] = entry; }), "add drive");
}

void TestMachine::set_indirect_string(std::string_view key, std::string_view text) {
    std::string k(key), t(text);
    expect_ok(machine().update_config([&](Json& c) { c["indirect_strings"][k] = t; }), "indirect string");
}

void TestMachine::add_event(std::string_view log, std::string_view xml) {
    std::string l(log), x(xml);
    expect_ok(machine().update_config([&](Json& c) { c["event_logs"][l].push_back(x); }), "add event");
}

void TestMachine::set_config(std::string_view key, const Json& value) {
    std::string k(key);
    expect_ok(machine().update_config([&](Json& c) { c[k] = value; }), "set config");
}

Json TestMachine::state() { return machine().state(); }

std::vector<Json> TestMachine::runs(std::string_view program) {
    std::vector<Json> out;
    for (const auto& run : machine().runs())
        if (program.empty() || run.value("program", std::string()) == program) out.push_back(run);
    return out;
}

void TestMachine::fail_tool(std::string_view prefix) {
    std::string p(prefix);
    machine().update_state([&](Json& state) { state["failing_tools"].push_back(p); });
}

void TestMachine::set_processes(const std::vector<std::string>& images) {
    machine().update_state([&](Json& state) { state["processes"] = images; });
}

void TestMachine::set_clipboard(std::string_view text) {
    std::string t(text);
    machine().update_state([&](Json& state) { state["clipboard"] = t; });
}

ImmutableFile::ImmutableFile(const std::string& host) {
    m_fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    m_made = m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) == 0 &&
             (m_flags |= FS_IMMUTABLE_FL, ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags) == 0);
}

void ImmutableFile::release() {
    if (!m_made) return;
    m_flags &= ~FS_IMMUTABLE_FL;
    m_made = ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags) != 0;
}

ImmutableFile::~ImmutableFile() {
    release();
    if (m_fd >= 0) ::close(m_fd);
}

BusyFile::BusyFile(std::string host) : m_host(std::move(host)) {
    // Once per thread: a namespace whose mounts reach no other (private, so none propagates).
    static thread_local const bool own_namespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    m_made = own_namespace && ::mount(m_host.c_str(), m_host.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

BusyFile::~BusyFile() {
    if (m_made) ::umount2(m_host.c_str(), MNT_DETACH);
}

}  // namespace orvik::testing

#endif
