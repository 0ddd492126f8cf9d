#include "win32_test_util.h"

#include "platform/recycle_record.h"

#include <winsock2.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvik::platform {
namespace {

using orvik::testing::running_under_wine;
using Win32System = orvik::testing::Win32TempDir;
using win32::UniqueHandle;
using win32::wide;

TEST_F(Win32System, CountersVolumesAndServices) {
    CpuTimes cpu = platform.sampler.cpu_times();
    EXPECT_GT(cpu.total, 0u);
    EXPECT_LE(cpu.idle, cpu.total);
    MemoryStatus memory = platform.sampler.memory();
    EXPECT_GT(memory.total, 0u);
    EXPECT_LE(memory.available, memory.total);
    for (const auto& net : platform.sampler.network()) EXPECT_FALSE(net.name.empty());

    auto volumes = platform.volumes.list();
    ASSERT_FALSE(volumes.empty());
    bool has_c = false;
    for (const auto& volume : volumes) {
        SCOPED_TRACE(volume.mount);
        EXPECT_EQ(volume.mount.size(), 3u);
        EXPECT_LE(volume.free, volume.total);
        has_c |= volume.mount == "C:\\";
    }
    EXPECT_TRUE(has_c);
    auto free = platform.volumes.free_space(root);
    ASSERT_TRUE(free.ok());
    EXPECT_GT(*free, 0u);
    EXPECT_TRUE(platform.volumes.free_space("C:").ok());

    auto services = platform.services.list();
    ASSERT_TRUE(services.ok()) << services.error().text();
    EXPECT_FALSE(services->empty());
}

TEST_F(Win32System, FileIconsAsPixels) {
    ASSERT_TRUE(fs.write_file(path("note.txt"), "x", Flush::No).ok());
    for (std::string target : {path("note.txt"), std::string("x.txt"), root}) {
        SCOPED_TRACE(target);
        auto icon = platform.shell.file_icon(target);
        ASSERT_TRUE(icon.has_value());
        EXPECT_GT(icon->width, 0u);
        EXPECT_GT(icon->height, 0u);
        EXPECT_EQ(icon->rgba.size(), size_t{icon->width} * icon->height * 4);
    }
}

TEST_F(Win32System, RecycleBinDrives) {
    EXPECT_TRUE(platform.shell.has_recycle_bin("C:\\Users"));
    EXPECT_TRUE(platform.shell.has_recycle_bin("\\\\?\\C:\\Users"));
    EXPECT_FALSE(platform.shell.has_recycle_bin("\\\\server\\share\\x"));
    EXPECT_FALSE(platform.shell.has_recycle_bin("relative\\x"));

    // The folder must resolve before anything is handed to the shell.
    auto missing = platform.shell.send_to_recycle_bin(path("no-folder\\file.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
    EXPECT_FALSE(platform.shell.send_to_recycle_bin("").ok());
}

TEST_F(Win32System, SendsAFileToTheRecycleBin) {
    // Under Wine the Recycle Bin is the XDG trash of the home Wine runs with, which tools/wine-run
    // makes the prefix's own: the file must land there and nowhere else.
    std::string trash;
    if (running_under_wine()) {
        const char* data_home = std::getenv("XDG_DATA_HOME");
        ASSERT_TRUE(data_home && data_home[0] == '/') << "Wine runs without a data folder of the prefix's own";
        trash = std::string("\\\\?\\unix") + data_home + "/Trash/";
        std::replace(trash.begin(), trash.end(), '/', '\\');
    }
    const std::string name = "trash-" + std::to_string(GetCurrentProcessId()) + ".txt";
    ASSERT_TRUE(fs.write_file(path(name), "bye", Flush::No).ok());
    auto before = platform.shell.recycle_bin_info();
    ASSERT_TRUE(before.ok()) << before.error().text();
    // Given what the caller checked, only that very file goes: another file (or folder) with
    // that path is refused and stays.
    auto file = identity_of(*fs.stat(path(name)));
    auto folder = identity_of(*fs.stat(root));
    ASSERT_TRUE(file && folder);
    FileIdentity other_file = *file, other_folder = *folder;
    ++other_file.file;
    ++other_folder.file;
    for (const RecycleCheck& changed : {RecycleCheck{other_file, folder}, RecycleCheck{*file, other_folder}}) {
        auto refused = platform.shell.send_to_recycle_bin(path(name), changed);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), ErrorCode::NotFound);
        EXPECT_TRUE(exists(fs, path(name)));
    }
    ASSERT_TRUE(platform.shell.send_to_recycle_bin(path(name), RecycleCheck{*file, folder}).ok());
    EXPECT_FALSE(exists(fs, path(name)));
    EXPECT_GT(platform.shell.recycle_bin_info()->items, before->items);
    if (!trash.empty()) {
        const std::string recycled = trash + "files\\" + name, info = trash + "info\\" + name + ".trashinfo";
        EXPECT_NE(GetFileAttributesA(recycled.c_str()), INVALID_FILE_ATTRIBUTES) << recycled;
        DeleteFileA(recycled.c_str());
        DeleteFileA(info.c_str());
    }
}

// Whether this system deletes a read-only file as it is (FileDispositionInfoEx with
// IGNORE_READONLY_ATTRIBUTE: Windows 10 1809 and later; Wine 8 knows no such class), tried on a
// file of the test's own.
bool deletes_read_only_as_is(const std::wstring& scratch) {
    UniqueHandle(CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr));
    UniqueHandle file(CreateFileW(scratch.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD flags = 0x1 | 0x10;  // FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
    const auto info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
    bool deleted = SetFileInformationByHandle(file.get(), info_ex, &flags, sizeof(flags));
    file.reset();
    if (!deleted) {
        SetFileAttributesW(scratch.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(scratch.c_str());
    }
    return deleted;
}

// Whether the volume of `folder` says it has neither hard links nor reparse points, as FAT32 and
// exFAT say.
bool volume_without_links(const std::wstring& folder) {
    DWORD flags = 0;
    if (!GetVolumeInformationW((folder.substr(0, 3)).c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return false;
    return !(flags & (FILE_SUPPORTS_HARD_LINKS | FILE_SUPPORTS_REPARSE_POINTS));
}

// The program's own emptying of a user's bin folder (a fixture folder standing in for one),
// through handles opened relative to the folder held: each item goes whole or stays as it was,
// its record only once it is gone. A read-only file goes as it is where the system can delete it
// so; else a read-only file of one name goes with its attribute cleared on a volume without hard
// links, and an item with a hard-linked one stays, answered ReadOnlyAsIs. A file held open
// without shared deletion keeps its item, answered InUse. The hard links' files outside keep
// their attributes either way.
TEST_F(Win32System, EmptiesABinFolderItemByItemAsTheyAre) {
    const bool as_is = deletes_read_only_as_is(wide(path("scratch.tmp")));
    const bool cleared = !as_is && volume_without_links(wide(path("")));
    const std::string bin = path("bin");
    ASSERT_TRUE(fs.create_directory(bin).ok());
    ASSERT_TRUE(fs.create_directory(path("outside")).ok());
    constexpr uint32_t kKept = attr::kReadOnly | attr::kHidden;
    for (const char* name : {"outside\\ro.txt", "outside\\inner.txt"}) {
        ASSERT_TRUE(fs.write_file(path(name), name, Flush::No).ok());
        ASSERT_TRUE(fs.set_attributes(path(name), kKept).ok());
    }
    for (const char* dir : {"$RDIR", "$RDIR\\Sub", "$RTREE", "$RTREE\\Sub", "$RLOCKED"})
        ASSERT_TRUE(fs.create_directory(bin + "\\" + dir).ok());
    for (const char* name : {"$RPLAIN.txt", "$RDIR\\a.txt", "$RTREE\\e.txt", "$RTREE\\Sub\\f.txt", "$RLOCKED\\c.txt",
                             "$RLOCKED\\d.txt", "$RSOLO.txt", "$IPLAIN.txt", "$IRO.txt", "$IDIR", "$ITREE", "$ILOCKED",
                             "$ISOLO.txt"})
        ASSERT_TRUE(fs.write_file(bin + "\\" + name, name, Flush::No).ok());
    ASSERT_TRUE(fs.set_attributes(bin + "\\$RSOLO.txt", attr::kReadOnly).ok());
    for (const auto& [link, file] : {std::pair{"\\$RRO.txt", "outside\\ro.txt"},
                                     std::pair{"\\$RDIR\\Sub\\inner.txt", "outside\\inner.txt"}})
        ASSERT_TRUE(CreateHardLinkW(wide(bin + link).c_str(), wide(path(file)).c_str(), nullptr)) << link;
    UniqueHandle held(CreateFileW(wide(bin + "\\$RLOCKED\\c.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());

    auto folder = fs.open_folder(bin);
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    auto emptied = remove_recycle_bin_items(**folder, true);
    ASSERT_TRUE(emptied.ok());
    held.reset();
    std::vector<ErrorCode> why;
    for (const StayedItem& item : *emptied) why.push_back(item.why.code());
    std::sort(why.begin(), why.end());
    std::vector<ErrorCode> expected{ErrorCode::InUse};
    if (!as_is) expected.insert(expected.end(), cleared ? 2 : 3, ErrorCode::ReadOnlyAsIs);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(why, expected);

    const struct {
        const char* item;
        const char* record;
        bool goes;
        std::vector<const char*> inside;
    } items[] = {
        {"$RPLAIN.txt", "$IPLAIN.txt", true, {}},
        {"$RRO.txt", "$IRO.txt", as_is, {}},
        {"$RDIR", "$IDIR", as_is, {"a.txt", "Sub\\inner.txt"}},
        {"$RTREE", "$ITREE", true, {}},
        {"$RLOCKED", "$ILOCKED", false, {"c.txt", "d.txt"}},
        {"$RSOLO.txt", "$ISOLO.txt", as_is || cleared, {}},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.item);
        EXPECT_EQ(exists(fs, bin + "\\" + item.item), !item.goes);
        EXPECT_EQ(exists(fs, bin + "\\" + item.record), !item.goes);
        for (const char* inside : item.inside)
            EXPECT_EQ(exists(fs, bin + "\\" + item.item + "\\" + inside), !item.goes) << inside;
    }
    if (!as_is) {
        auto inner = fs.stat(bin + "\\$RDIR\\Sub\\inner.txt");
        ASSERT_TRUE(inner.ok());
        EXPECT_EQ(inner->attributes & kKept, kKept);
    }
    for (const char* name : {"outside\\ro.txt", "outside\\inner.txt"}) {
        SCOPED_TRACE(name);
        auto st = fs.stat(path(name));
        ASSERT_TRUE(st.ok());
        EXPECT_EQ(st->attributes & kKept, kKept);
        EXPECT_EQ(st->link_count, as_is ? 1u : 2u);
        EXPECT_EQ(*fs.read_file(path(name)), name);
    }
}

// Runs the host's program `command` (a Unix path) with `arguments`, then waits until `done`
// holds: Wine starts a Unix program given by its path, but gives no handle to wait on.
bool run_on_host(const std::string& command, const std::vector<std::string>& arguments,
                 const std::function<bool()>& done) {
    std::wstring line = L"\"" + wide(command) + L"\"";
    for (const std::string& argument : arguments) line += L" \"" + wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    std::wstring program = L"\\\\?\\unix" + wide(command);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    if (started.hProcess) CloseHandle(started.hProcess);
    if (started.hThread) CloseHandle(started.hThread);
    for (int waited = 0; waited < 1000; ++waited) {
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

// The Unix path of a path inside the prefix (Wine's own export).
std::string unix_path_of(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(found));
    char* name = unix_name ? unix_name(wide(path).c_str()) : nullptr;
    if (!name) return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Wine opens what a Unix link leads to even when asked for the link itself (its handle shows a
// plain folder), while the folder's listing shows a link to a folder as a reparse point; a link
// to a file it shows as that file, and only the handle's name is the target's. A stand-in user's
// bin folder holding a link item and a folder item holding a link, both to folders outside it,
// and a link item to a file outside it: the program's emptying enters and deletes none of what
// they lead to, and the items stay with their records; a plain item beside them goes.
TEST_F(Win32System, EmptyingABinFolderEntersNoUnixLink) {
    if (!running_under_wine()) GTEST_SKIP() << "Unix links are Wine's";
    const std::string bin = path("bin");
    for (const char* dir : {"bin", "bin\\$RLNK4", "victim3", "victim4"})
        ASSERT_TRUE(fs.create_directory(path(dir)).ok()) << dir;
    for (const char* name : {"victim3\\a.txt", "victim4\\b.txt", "victim5.txt", "bin\\$RLNK4\\own.txt",
                             "bin\\$RPLAIN.txt", "bin\\$IPLAIN.txt", "bin\\$ILNK3", "bin\\$ILNK4", "bin\\$ILNK5"})
        ASSERT_TRUE(fs.write_file(path(name), name, Flush::No).ok()) << name;
    const std::string unix_root = unix_path_of(root);
    ASSERT_FALSE(unix_root.empty());
    const std::string links[] = {unix_root + "/bin/$RLNK3", unix_root + "/bin/$RLNK4/linked",
                                 unix_root + "/bin/$RLNK5"};
    auto listed_as_link = [&](const std::string& link) {
        DWORD attributes = GetFileAttributesW(wide(link).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    ASSERT_TRUE(run_on_host("/bin/ln", {"-s", unix_root + "/victim3", links[0]},
                            [&] { return listed_as_link(bin + "\\$RLNK3"); }));
    ASSERT_TRUE(run_on_host("/bin/ln", {"-s", unix_root + "/victim4", links[1]},
                            [&] { return listed_as_link(bin + "\\$RLNK4\\linked"); }));
    ASSERT_TRUE(run_on_host("/bin/ln", {"-s", unix_root + "/victim5.txt", links[2]},
                            [&] { return exists(fs, bin + "\\$RLNK5"); }));

    auto folder = fs.open_folder(bin);
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    auto stayed = remove_recycle_bin_items(**folder, true);
    folder->reset();
    ASSERT_TRUE(stayed.ok()) << stayed.error().text();
    EXPECT_EQ(stayed->size(), 3u);
    for (const char* name : {"victim3\\a.txt", "victim4\\b.txt", "victim5.txt", "bin\\$RLNK4\\own.txt"}) {
        auto content = fs.read_file(path(name));
        EXPECT_TRUE(content.ok() && *content == name) << name;
    }
    for (const char* name :
         {"bin\\$RLNK3", "bin\\$ILNK3", "bin\\$RLNK4\\linked", "bin\\$ILNK4", "bin\\$RLNK5", "bin\\$ILNK5"})
        EXPECT_TRUE(exists(fs, path(name))) << name;
    EXPECT_FALSE(exists(fs, bin + "\\$RPLAIN.txt"));
    EXPECT_FALSE(exists(fs, bin + "\\$IPLAIN.txt"));
    // The links go by the host's hand: Wine would delete what they lead to.
    EXPECT_TRUE(run_on_host("/bin/rm", {"-f", links[0], links[1], links[2]}, [&] {
        return !exists(fs, bin + "\\$RLNK3") && !exists(fs, bin + "\\$RLNK4\\linked") &&
               !exists(fs, bin + "\\$RLNK5");
    }));
}

// The shell's part: the user's folder in C:'s bin (here the test prefix's), held from the drive's
// root, is emptied by the program. The folders the test made go again.
TEST_F(Win32System, DeletesWhatIsLeftInTheUsersBinFolder) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<BYTE> user(256);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    CloseHandle(token);
    LPWSTR sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid));
    const std::string bin = "C:\\$Recycle.Bin", folder = bin + "\\" + win32::narrow(sid);
    LocalFree(sid);
    const bool made_bin = !exists(fs, bin), made_folder = !exists(fs, folder);
    for (const std::string& made : {bin, folder}) {
        if (!exists(fs, made)) {
            ASSERT_TRUE(fs.create_directory(made).ok());
        }
    }
    const std::string item = folder + "\\$RORVIKT" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(fs.create_directory(item).ok());
    ASSERT_TRUE(fs.write_file(item + "\\inside.txt", "x", Flush::No).ok());
    ASSERT_TRUE(fs.write_file(folder + "\\$IORVIKT" + std::to_string(GetCurrentProcessId()), "r", Flush::No).ok());
    LeftInBin left = platform.shell.delete_left_in_recycle_bin();
    EXPECT_TRUE(left.items.empty() && left.unreached.ok());
    EXPECT_FALSE(exists(fs, item));
    EXPECT_FALSE(exists(fs, folder + "\\$IORVIKT" + std::to_string(GetCurrentProcessId())));
    if (made_folder) {
        EXPECT_TRUE(fs.remove_directory(folder).ok());
    }
    if (made_bin) {
        EXPECT_TRUE(fs.remove_directory(bin).ok());
    }
}

// One HTTP exchange on a loopback socket: records the request, answers `reply`.
class OneShotServer {
public:
    // With `hold`, the connection stays open after the reply until the server is destroyed.
    explicit OneShotServer(std::string reply, bool hold = false) : m_reply(std::move(reply)), m_hold(hold) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 1);
        m_thread = std::thread([this] {
            SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            char buffer[4096];
            // Headers, then as much body as Content-Length says.
            while (true) {
                int got = recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0) break;
                request.append(buffer, got);
                size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                size_t body = 0, at = request.find("Content-Length: ");
                if (at != std::string::npos && at < end) body = std::stoul(request.substr(at + 16));
                if (request.size() >= end + 4 + body) break;
            }
            send(client, m_reply.data(), static_cast<int>(m_reply.size()), 0);
            if (m_hold) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_release.wait(lock, [this] { return m_released; });
            }
            shutdown(client, SD_SEND);
            closesocket(client);
        });
    }
    ~OneShotServer() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_release.notify_all();
        closesocket(m_listener);
        if (m_thread.joinable()) m_thread.join();
        WSACleanup();
    }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

    std::string request;

private:
    std::string m_reply;
    bool m_hold = false;
    std::mutex m_lock;
    std::condition_variable m_release;
    bool m_released = false;
    SOCKET m_listener;
    int m_port = 0;
    std::thread m_thread;
};

TEST(Win32Http, PostsAndStreamsTheAnswer) {
    auto services = make_platform();
    Http& http = services->platform().http;
    OneShotServer server("HTTP/1.1 201 Created\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/up?x=1");
    request.headers = {{"X-Orvik", "yes"}, {"Content-Type", "text/plain"}};
    request.body = "payload";
    request.timeout_ms = 10000;
    std::string streamed;
    request.on_data = [&](std::string_view chunk) { streamed += chunk; };
    auto response = http.send(request);
    server.join();
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(streamed, "hello world");
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(server.request.rfind("POST /up?x=1 HTTP/1.1\r\n", 0), 0u) << server.request;
    EXPECT_NE(server.request.find("X-Orvik: yes\r\n"), std::string::npos);
    EXPECT_TRUE(server.request.ends_with("\r\n\r\npayload"));
}

TEST(Win32Http, CancelStopsATransferThatStalls) {
    auto services = make_platform();
    // The body never completes: only the cancel flag ends the read.
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial", /*hold=*/true);
    std::atomic<bool> cancel{false};
    HttpRequest request;
    request.url = server.url("/__down");
    // Windows aborts the blocked read when the request handle is closed; Wine does not, and
    // ends it only at the timeout, kept short there.
    request.timeout_ms = running_under_wine() ? 3000 : 20000;
    request.cancel = &cancel;
    std::atomic<bool> got_data{false};
    request.on_data = [&](std::string_view) { got_data = true; };
    std::thread canceller([&] {
        for (int i = 0; i < 300 && !got_data; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    auto started = std::chrono::steady_clock::now();
    auto response = services->platform().http.send(request);
    canceller.join();
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().code(), ErrorCode::Cancelled);
    EXPECT_TRUE(got_data);  // the part that came was handed over before the stall
    if (!running_under_wine()) {
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

TEST(Win32Http, CancelledBeforeItStarts) {
    auto services = make_platform();
    std::atomic<bool> cancel{true};
    HttpRequest request;
    request.url = "http://127.0.0.1:9/";
    request.cancel = &cancel;
    auto response = services->platform().http.send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().code(), ErrorCode::Cancelled);
}

}  // namespace
}  // namespace orvik::platform
