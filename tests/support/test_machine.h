// A small simulated Windows machine in a temporary folder, for tests of the Linux build.
// Drives C: and D:, user "me" with the usual profile folders, environment values and known
// folders (see Machine::create_standard); a FakeClock; removed again by the destructor.
//
//   TestMachine m;
//   m.add_file("C:\\Users\\me\\AppData\\Local\\Temp\\a.tmp", "abc", {.attributes = attr::kHidden});
//   m.set_reg(RegRoot::CurrentUser, "Software\\X", RegValue::dword_value("v", 1));
//   run_the_code(m.platform());
//   EXPECT_FALSE(m.exists("C:\\Users\\me\\AppData\\Local\\Temp\\a.tmp"));
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/services_posix.h"
#include "support/fakes.h"
#include "util/json.h"

namespace orvik::testing {

struct FileOptions {
    std::optional<int64_t> modified_ns;  // last write, ns since the Unix epoch
    uint32_t attributes = 0;             // attr:: bits; 0 leaves the default (Archive)
};

class TestMachine {
public:
    explicit TestMachine(const std::string& user = "me");
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    platform::Platform& platform() { return m_services->platform(); }
    // The same platform with another file system (a FailingFileSystem, say).
    platform::Platform platform_with(platform::FileSystem& fs);
    FakeClock& clock() { return m_clock; }
    platform::posix::Machine& machine() { return m_services->machine(); }
    platform::FileSystem& fs() { return m_services->file_system(); }
    platform::Registry& registry() { return m_services->registry(); }
    const std::string& folder() const { return m_folder; }
    // The host path behind a Windows path of the machine.
    std::string host_path(std::string_view windows_path);

    // Files; missing parent folders are created.
    void add_file(std::string_view path, std::string_view content = {}, const FileOptions& options = {});
    // A file of `size` bytes that takes no disk space (a hole), for large-folder tests.
    void add_sparse_file(std::string_view path, uint64_t size, const FileOptions& options = {});
    void add_dir(std::string_view path);
    void add_junction(std::string_view path, std::string_view target);
    // A symbolic link (never reported as a junction) with this link text, e.g. "..\\x" or "/etc".
    void add_symlink(std::string_view path, std::string_view link_text);
    void set_attributes(std::string_view path, uint32_t attributes);
    void set_modified(std::string_view path, int64_t modified_ns);
    bool exists(std::string_view path);
    std::string read(std::string_view path);

    // Registry.
    void set_reg(platform::RegRoot root, std::string_view key, const platform::RegValue& value,
                 platform::RegView view = platform::RegView::Native64);
    void add_reg_key(platform::RegRoot root, std::string_view key, platform::RegView view = platform::RegView::Native64);
    // A Win32 service: its key under HKLM\SYSTEM\CurrentControlSet\Services and its state.
    void add_service(std::string_view name, uint32_t start, uint32_t delayed = 0, bool running = false,
                     std::string_view image_path = "C:\\Windows\\system32\\svchost.exe -k netsvcs");

    // machine.json.
    void set_env(std::string_view name, std::string_view value);
    void unset_env(std::string_view name);
    void set_known_folder(platform::KnownFolder folder, std::string_view path);  // "" removes it
    // Another drive (folder made under the machine folder).
    void add_drive(std::string_view letter, std::string_view label, bool removable = false,
                   std::optional<bool> recycle_bin = std::nullopt);
    void set_indirect_string(std::string_view key, std::string_view text);
    void add_event(std::string_view log, std::string_view xml);
    void set_config(std::string_view key, const Json& value);

    // state.json: what the system tools and the shell did.
    Json state();
    // Runs of a tool in order, each {"program", "args", "ok"}.
    std::vector<Json> runs(std::string_view program = {});
    // Every run whose command line ("sc config x start= auto") starts with `prefix` fails.
    void fail_tool(std::string_view prefix);
    void set_processes(const std::vector<std::string>& images);
    void set_clipboard(std::string_view text);

private:
    std::string m_folder;
    FakeClock m_clock;
    std::unique_ptr<platform::posix::MachineServices> m_services;
};

// A host file made immutable (no one removes or changes it, root included) until release() or
// the end of the object, however the test ends. made() is false where the file system or the
// process cannot set the flag; the file is then unchanged.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::string& host);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool made() const { return m_made; }
    void release();

private:
    int m_fd = -1;
    int m_flags = 0;
    bool m_made = false;
};

// A host file held in use as the simulated machine shows one: mounted onto itself, so that
// unlink answers EBUSY, until the end of the object. The mount is made in a mount namespace of
// the calling thread's own, never seen outside it; work on the file must run on that thread.
// made() is false where the process cannot mount (not root, no mount namespaces).
class BusyFile {
public:
    explicit BusyFile(std::string host);
    ~BusyFile();
    BusyFile(const BusyFile&) = delete;
    BusyFile& operator=(const BusyFile&) = delete;
    bool made() const { return m_made; }

private:
    std::string m_host;
    bool m_made = false;
};

}  // namespace orvik::testing

#endif
