/*
 * Keeps a simulated Windows machine in a host folder and translates paths between the two. open()
 * creates the standard content when machine.json is missing and then loads it. The configuration
 * and the drive list derived from it are guarded by m_lock; the state file's copy and the run log
 * are guarded by m_state_lock. Paths go through split(), which finds the drive's folder and
 * resolves dots, and through respell() when the spelling on disk may differ. The state file is
 * read again whenever its signature changes, so edits made outside are picked up.
 */
#include "platform/posix/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/env.h"
#include "platform/reg_file.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::platform::posix {
namespace {

// The check keeps a folder of "/" from giving "//name".
void append_component(std::string& host, std::string_view name) {
    if (host.empty() || host.back() != '/') host.push_back('/');
    host += name;
}

// Windows' own limit on a path, in UTF-16 units (the "\\?\" form's).
constexpr size_t kMaxPathUnits = 32767;

// Counts without decoding: "é" has two bytes and one unit, while a four-byte character adds one
// for its first byte and one more for being 0xF0 or above, two in all. The text is not checked for
// valid UTF-8.
size_t utf16_units(std::string_view utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++units;  // a character's first byte
        if (c >= 0xF0) ++units;           // outside the basic plane: a surrogate pair
    }
    return units;
}

// realpath fails for a path that does not exist, which is then returned unresolved. Callers
// therefore create the folder first.
std::string real_path_or(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return path;
}

// "c", "c:" and "C:\x" all give "C:", the form stored in Drive::letter. An empty text stays empty
// and so matches no drive.
std::string upper_letter(std::string_view letter) {
    if (letter.empty()) return {};
    char c = letter[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c) + ":";
}

// The standard layout of a user profile and the system folders, relative to C:\.
const char* const kStandardFolders[] = {
    "Users\\{u}\\Desktop",
    "Users\\{u}\\Documents",
    "Users\\{u}\\Downloads",
    "Users\\{u}\\Pictures",
    "Users\\{u}\\Videos",
    "Users\\{u}\\Music",
    "Users\\{u}\\Favorites",
    "Users\\{u}\\OneDrive",
    "Users\\{u}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
    "Users\\{u}\\AppData\\Roaming\\Microsoft\\Windows\\Recent",
    "Users\\{u}\\AppData\\Roaming\\Microsoft\\Windows\\SendTo",
    "Users\\{u}\\AppData\\Roaming\\Microsoft\\Windows\\Templates",
    "Users\\{u}\\AppData\\Local\\Temp",
    "Users\\{u}\\AppData\\Local\\Microsoft\\Windows\\INetCache",
    "Users\\{u}\\AppData\\Local\\Microsoft\\Windows\\INetCookies",
    "Users\\{u}\\AppData\\Local\\Microsoft\\Windows\\History",
    "Users\\{u}\\AppData\\LocalLow",
    "Users\\Public\\Desktop",
    "Windows\\System32",
    "Windows\\SysWOW64",
    "Windows\\Temp",
    "Windows\\Fonts",
    "Program Files\\Common Files",
    "Program Files (x86)",
    "ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
};

// Replaces the first placeholder only, which is enough because no pattern holds more than one.
std::string fill_user(std::string_view pattern, const std::string& user) {
    std::string out(pattern);
    size_t at = out.find("{u}");
    if (at != std::string::npos) out.replace(at, 3, user);
    return out;
}

}  // namespace

// Writes a neighbour file and renames it over the target, so a reader finds either the old content
// or the whole new one. A relative path is taken from dirfd; an absolute one ignores it.
Status write_host_file_atomic(const std::string& path, std::string_view bytes, int dirfd) {
    std::string temporary = path + ".tmp";
    // O_TRUNC clears what an interrupted write left behind, and O_NOFOLLOW refuses a symbolic link
    // standing at the temporary name instead of writing through it.
    int fd = ::openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Error::from_errno("open " + temporary, errno);
    size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from done. Empty content skips it
    // and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close and unlinkat may change errno, so it is saved before them.
            int saved = errno;
            ::close(fd);
            ::unlinkat(dirfd, temporary.c_str(), 0);
            return Error::from_errno("write " + temporary, saved);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Both names are in the same folder and so on one file system, which rename needs to replace
    // the target in one step.
    if (::renameat(dirfd, temporary.c_str(), dirfd, path.c_str()) != 0) {
        int saved = errno;
        ::unlinkat(dirfd, temporary.c_str(), 0);
        return Error::from_errno("rename " + path, saved);
    }
    return {};
}

// Reads until end of file without asking for the size first, so a file that grows meanwhile or
// reports no size is still read to its end.
Result<std::string> read_host_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::from_errno("open " + path, errno);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            return Error::from_errno("read " + path, saved);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// ORVIK_MACHINE is used exactly as given. A relative XDG_DATA_HOME is ignored, so the result does
// not hang on the current directory in that case; without a usable HOME the machine goes under
// /tmp.
std::string Machine::default_folder() {
    if (const char* named = std::getenv("ORVIK_MACHINE"); named && *named) return named;
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return base + "/orvik-cleaner/machine";
}

// Can be run again over a half-made folder: existing directories are no error, and files are
// replaced.
Status Machine::create_standard(const std::string& folder, const std::string& user) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error::from_errno("create " + folder, ec.value());
    const std::string profile = "C:\\Users\\" + user;
    for (const char* pattern : kStandardFolders) {
        std::string relative = fill_user(pattern, user);
        // The patterns use backslashes, which the host would take as part of a name.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::filesystem::create_directories(folder + "/drives/C/" + relative, ec);
        if (ec) return Error::from_errno("create " + relative, ec.value());
    }
    std::filesystem::create_directories(folder + "/drives/D", ec);
    // Explorer is started by full path; it must exist to start.
    (void)write_host_file_atomic(folder + "/drives/C/Windows/explorer.exe", "MZ");

    const std::string roaming = profile + "\\AppData\\Roaming";
    const std::string local = profile + "\\AppData\\Local";
    Json env = Json::object();
    env["ALLUSERSPROFILE"] = "C:\\ProgramData";
    env["APPDATA"] = roaming;
    env["CommonProgramFiles"] = "C:\\Program Files\\Common Files";
    env["CommonProgramFiles(x86)"] = "C:\\Program Files (x86)\\Common Files";
    env["COMPUTERNAME"] = "ORVIK-PC";
    env["HOMEDRIVE"] = "C:";
    env["HOMEPATH"] = "\\Users\\" + user;
    env["LOCALAPPDATA"] = local;
    env["NUMBER_OF_PROCESSORS"] = "8";
    env["OS"] = "Windows_NT";
    env["Path"] = "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem";
    env["PROCESSOR_ARCHITECTURE"] = "AMD64";
    env["ProgramData"] = "C:\\ProgramData";
    env["ProgramFiles"] = "C:\\Program Files";
    env["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
    env["ProgramW6432"] = "C:\\Program Files";
    env["PUBLIC"] = "C:\\Users\\Public";
    env["SystemDrive"] = "C:";
    env["SystemRoot"] = "C:\\Windows";
    env["TEMP"] = local + "\\Temp";
    env["TMP"] = local + "\\Temp";
    env["USERDOMAIN"] = "ORVIK-PC";
    env["USERNAME"] = user;
    env["USERPROFILE"] = profile;
    env["windir"] = "C:\\Windows";

    const std::string start_menu = roaming + "\\Microsoft\\Windows\\Start Menu";
    const std::string common_start = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    Json known = Json::object();
    auto set_known = [&](KnownFolder id, std::string path) { known[std::string(known_folder_name(id))] = std::move(path); };
    set_known(KnownFolder::Profile, profile);
    set_known(KnownFolder::Desktop, profile + "\\Desktop");
    set_known(KnownFolder::Documents, profile + "\\Documents");
    set_known(KnownFolder::Downloads, profile + "\\Downloads");
    set_known(KnownFolder::Pictures, profile + "\\Pictures");
    set_known(KnownFolder::Videos, profile + "\\Videos");
    set_known(KnownFolder::Music, profile + "\\Music");
    set_known(KnownFolder::RoamingAppData, roaming);
    set_known(KnownFolder::LocalAppData, local);
    set_known(KnownFolder::LocalAppDataLow, profile + "\\AppData\\LocalLow");
    set_known(KnownFolder::ProgramData, "C:\\ProgramData");
    set_known(KnownFolder::ProgramFiles, "C:\\Program Files");
    set_known(KnownFolder::ProgramFilesX86, "C:\\Program Files (x86)");
    set_known(KnownFolder::ProgramFilesCommon, "C:\\Program Files\\Common Files");
    set_known(KnownFolder::Windows, "C:\\Windows");
    set_known(KnownFolder::System, "C:\\Windows\\System32");
    set_known(KnownFolder::SystemX86, "C:\\Windows\\SysWOW64");
    set_known(KnownFolder::Public, "C:\\Users\\Public");
    set_known(KnownFolder::PublicDesktop, "C:\\Users\\Public\\Desktop");
    set_known(KnownFolder::StartMenu, start_menu);
    set_known(KnownFolder::CommonStartMenu, common_start);
    set_known(KnownFolder::Startup, start_menu + "\\Programs\\Startup");
    // Spelled "StartUp" here and "Startup" in the user's menu, each as in kStandardFolders, so the
    // first lookup finds the created folder.
    set_known(KnownFolder::CommonStartup, common_start + "\\Programs\\StartUp");
    set_known(KnownFolder::Programs, start_menu + "\\Programs");
    set_known(KnownFolder::CommonPrograms, common_start + "\\Programs");
    set_known(KnownFolder::Recent, roaming + "\\Microsoft\\Windows\\Recent");
    set_known(KnownFolder::SendTo, roaming + "\\Microsoft\\Windows\\SendTo");
    set_known(KnownFolder::Templates, roaming + "\\Microsoft\\Windows\\Templates");
    set_known(KnownFolder::Favorites, profile + "\\Favorites");
    set_known(KnownFolder::Cookies, local + "\\Microsoft\\Windows\\INetCookies");
    set_known(KnownFolder::History, local + "\\Microsoft\\Windows\\History");
    set_known(KnownFolder::InternetCache, local + "\\Microsoft\\Windows\\INetCache");
    set_known(KnownFolder::Fonts, "C:\\Windows\\Fonts");
    set_known(KnownFolder::SkyDrive, profile + "\\OneDrive");

    Json config = Json::object();
    config["computer_name"] = "ORVIK-PC";
    config["user_name"] = user;
    config["user_sid"] = "S-1-5-21-3623811015-3361044348-30300820-1001";
    config["ui_language"] = 1033;
    config["exe_path"] = "C:\\Program Files\\Orvik Cleaner\\Orvik Cleaner.exe";
    config["env"] = env;
    config["known_folders"] = known;
    // Relative paths are resolved against the machine's folder by rebuild_drives(), so the whole
    // folder can be moved elsewhere.
    config["drives"] = {
        {"C:", {{"path", "drives/C"}, {"label", "Windows"}, {"fs", "NTFS"}, {"removable", false}}},
        {"D:", {{"path", "drives/D"}, {"label", "Data"}, {"fs", "NTFS"}, {"removable", false}}},
    };
    config["indirect_strings"] = Json::object();
    config["services"] = {{"wuauserv", {{"running", true}}}, {"UsoSvc", {{"running", true}}}};
    config["processes"] = Json::array({"explorer.exe"});
    config["event_logs"] = {{"Application", Json::array()},
                            {"System", Json::array()},
                            {"Microsoft-Windows-Diagnostics-Performance/Operational", Json::array()}};

    // The registry of a fresh Windows: its version and the Windows Update services.
    using regfile::Block;
    auto service = [](std::string name, uint32_t start, uint32_t delayed, std::string image) {
        Block b;
        b.key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name;
        b.values.push_back(RegValue::string("DisplayName", name));
        // ExpandSz marks a text whose %systemroot% is to be expanded by whoever reads it.
        b.values.push_back(RegValue::string("ImagePath", image, RegType::ExpandSz));
        b.values.push_back(RegValue::dword_value("Start", start));
        b.values.push_back(RegValue::dword_value("Type", 0x20));
        // A zero leaves the value out altogether instead of storing 0.
        if (delayed) b.values.push_back(RegValue::dword_value("DelayedAutostart", delayed));
        return b;
    };
    std::vector<Block> blocks;
    Block version;
    version.key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    version.values = {RegValue::string("ProductName", "Windows 10 Pro"), RegValue::string("DisplayVersion", "23H2"),
                      RegValue::string("CurrentBuild", "22631"), RegValue::dword_value("UBR", 2861),
                      RegValue::string("EditionID", "Professional")};
    blocks.push_back(version);
    blocks.push_back(service("UsoSvc", 2, 1, "%systemroot%\\system32\\svchost.exe -k netsvcs -p"));
    blocks.push_back(service("WaaSMedicSvc", 3, 0, "%systemroot%\\system32\\svchost.exe -k wusvcs -p"));
    blocks.push_back(service("wuauserv", 3, 0, "%systemroot%\\system32\\svchost.exe -k netsvcs -p"));

    TRY_STATUS(write_host_file_atomic(folder + "/registry.reg", regfile::encode_file(regfile::format_text(blocks))));
    // Written last on purpose: open() takes this file as the sign of a complete machine, so an
    // interrupted creation is started over next time.
    return write_host_file_atomic(folder + "/machine.json", to_pretty_json(config) + "\n");
}

Result<std::unique_ptr<Machine>> Machine::open(const std::string& folder_in) {
    std::string folder = folder_in;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st {};
    // Only the absence of machine.json triggers creation; an existing but damaged one is left
    // alone and reported by load().
    if (::stat((folder + "/machine.json").c_str(), &st) != 0) {
        std::string user = "me";
        if (const char* u = std::getenv("USER"); u && *u && std::string_view(u) != "root") user = u;
        TRY_STATUS(create_standard(folder, user));
    }
    // The real path can be resolved only now, when the folder surely exists.
    std::unique_ptr<Machine> machine(new Machine(real_path_or(folder)));
    TRY_STATUS(machine->load());
    return machine;
}

// The members the services read with a fixed type; anything else in them is a damaged file,
// reported by name instead of failing later in the middle of some command.
static Status check_config_types(const Json& config) {
    auto bad = [](const std::string& what, const char* type) {
        return Error(ErrorCode::InvalidArgument, "machine.json: " + what + " must be " + type);
    };
    auto check = [&](const Json& object, const char* key, Json::value_t type, const char* type_name,
                     const std::string& where) -> Status {
        auto it = object.find(key);
        // A missing member is accepted; only one of the wrong type is an error.
        if (it == object.end() || it->type() == type) return {};
        // The parser stores non-negative numbers such as 1033 as unsigned, a type of its own, so
        // comparing types alone would reject them.
        if (type == Json::value_t::number_integer && it->is_number_integer()) return {};
        return bad(where + "\"" + key + "\"", type_name);
    };
    using T = Json::value_t;
    for (const char* key : {"computer_name", "user_name", "user_sid", "exe_path"})
        TRY_STATUS(check(config, key, T::string, "a text", ""));
    TRY_STATUS(check(config, "ui_language", T::number_integer, "a whole number", ""));
    for (const char* key : {"env", "known_folders", "drives", "indirect_strings", "services", "event_logs"})
        TRY_STATUS(check(config, key, T::object, "an object", ""));
    TRY_STATUS(check(config, "processes", T::array, "a list", ""));
    if (auto drives = config.find("drives"); drives != config.end()) {
        for (const auto& [letter, entry] : drives->items()) {
            std::string where = "drive \"" + letter + "\" ";
            // The prefix ends in a space meant for a following key; with no key here it is cut
            // off.
            if (!entry.is_object()) return bad(where.substr(0, where.size() - 1), "an object");
            for (const char* key : {"path", "label", "fs"}) TRY_STATUS(check(entry, key, T::string, "a text", where));
            for (const char* key : {"removable", "recycle_bin"})
                TRY_STATUS(check(entry, key, T::boolean, "true or false", where));
        }
    }
    return {};
}

// Reading, parsing and checking all happen before the lock is taken, so a failure leaves the
// current configuration untouched.
Status Machine::load() {
    auto text = TRY(read_host_file(m_folder + "/machine.json"));
    auto parsed = parse_json_strict(text);
    if (!parsed.ok()) return Error(ErrorCode::InvalidArgument, "machine.json: " + parsed.error().text());
    if (!parsed->is_object()) return Error(ErrorCode::InvalidArgument, "machine.json: not an object");
    TRY_STATUS(check_config_types(*parsed));
    std::unique_lock guard(m_lock);
    m_config = std::move(*parsed);
    rebuild_drives();
    return {};
}

// Derives m_drives anew from m_config. The caller must hold m_lock exclusively, as load() and
// update_config() do.
void Machine::rebuild_drives() {
    m_drives.clear();
    auto it = m_config.find("drives");
    if (it == m_config.end() || !it->is_object()) return;
    for (auto& [letter, entry] : it->items()) {
        // Entries that name no drive letter or are no object are skipped without an error.
        if (winpath::drive_of(letter).empty() || !entry.is_object()) continue;
        Drive d;
        d.letter = upper_letter(letter);
        // Without a path, "D:" gets "drives/D". Anything not starting with a slash is placed under
        // the machine's folder.
        std::string path = entry.value("path", std::string("drives/") + d.letter.substr(0, 1));
        if (path.empty() || path[0] != '/') path = m_folder + "/" + path;
        std::error_code ec;
        // Done before resolving, because realpath needs the folder to exist.
        std::filesystem::create_directories(path, ec);
        // The resolved form matters to to_windows(), which compares host paths with it as plain
        // text.
        d.folder = real_path_or(path);
        d.label = entry.value("label", std::string());
        d.file_system = entry.value("fs", std::string("NTFS"));
        d.removable = entry.value("removable", false);
        // Unless stated, fixed drives have a recycle bin and removable ones do not.
        d.recycle_bin = entry.value("recycle_bin", !d.removable);
        // A missing, negative or non-integer size gives no value instead of a wrong one. The
        // capture is spelled out because a structured binding cannot be captured by name before
        // C++20.
        auto bytes = [&fields = entry](const char* key) -> std::optional<uint64_t> {
            auto it = fields.find(key);
            if (it == fields.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return std::nullopt;
            return it->get<uint64_t>();
        };
        d.total = bytes("total");
        d.free = bytes("free");
        if (auto mounts = entry.find("mounts"); mounts != entry.end() && mounts->is_array())
            for (const auto& mount : *mounts)
                if (mount.is_string() && winpath::is_absolute(mount.get<std::string>()))
                    d.folder_mounts.push_back(mount.get<std::string>());
        m_drives.push_back(std::move(d));
    }
    // Gives drives() letter order whatever the order or case of the keys in the file.
    std::sort(m_drives.begin(), m_drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}

Json Machine::config() const {
    std::shared_lock guard(m_lock);
    return m_config;
}

// Spares the copy that config() makes. The reader runs under the shared lock, so it must not call
// update_config(), which would wait forever, nor keep the reference afterwards.
void Machine::read_config(const std::function<void(const Json&)>& reader) const {
    std::shared_lock guard(m_lock);
    reader(m_config);
}

// The change runs under the exclusive lock and must not call back into methods that take m_lock,
// such as drives() or to_host(). Drives are rebuilt before the write, so both always change
// together for readers.
Status Machine::update_config(const std::function<void(Json&)>& change) {
    std::unique_lock guard(m_lock);
    change(m_config);
    rebuild_drives();
    return write_host_file_atomic(m_folder + "/machine.json", to_pretty_json(m_config) + "\n");
}

std::vector<Drive> Machine::drives() const {
    std::shared_lock guard(m_lock);
    return m_drives;
}

// Returns a copy, since a later rebuild replaces the whole list. The letter may be given in either
// case.
std::optional<Drive> Machine::drive(std::string_view letter) const {
    std::string wanted = upper_letter(letter);
    std::shared_lock guard(m_lock);
    for (const auto& d : m_drives)
        if (d.letter == wanted) return d;
    return std::nullopt;
}

// Only text and the drive list are consulted, so the path need not exist on disk.
Result<Machine::SplitPath> Machine::split(std::string_view windows_path) const {
    // The length of 3 is that of a bare drive root such as "C:\", which is let through as well.
    if (!winpath::is_absolute(windows_path) && winpath::normalize(windows_path).size() != 3)
        return Error::from_code(ErrorCode::InvalidArgument, "path " + std::string(windows_path));
    // The host's calls end a path at the first NUL, so the rest would be lost silently and another
    // file be meant.
    if (windows_path.find('\0') != std::string_view::npos)
        return Error::from_code(ErrorCode::InvalidArgument, "path with NUL");
    // Measured in UTF-16 units, not bytes: 20000 two-byte letters take 40000 bytes and still fit.
    if (utf16_units(windows_path) > kMaxPathUnits)
        return Error(ErrorCode::InvalidArgument, "The filename or extension is too long. (os error 206)",
                     "path of " + std::to_string(windows_path.size()) + " bytes");
    SplitPath out;
    {
        // The folder is copied out while the lock is held, as a rebuild may replace the list right
        // after.
        std::string wanted = upper_letter(winpath::drive_of(windows_path));
        std::shared_lock guard(m_lock);
        for (const auto& d : m_drives)
            if (d.letter == wanted) out.drive_folder = d.folder;
    }
    if (out.drive_folder.empty())
        return Error::from_code(ErrorCode::NotFound, "drive of " + std::string(windows_path));
    // The first two characters are the letter and its colon, already handled above.
    for (auto part : winpath::components(windows_path.substr(2))) {
        if (part == ".") continue;
        if (part == "..") {
            // At the drive root ".." has nothing to remove and is dropped, as on Windows:
            // "C:\a\..\..\b" becomes just "b".
            if (!out.parts.empty()) out.parts.pop_back();
            continue;
        }
        out.parts.push_back(part);
    }
    return out;
}

// Built in one pass: a path of many components must not cost their number squared.
std::string Machine::SplitPath::prefix(size_t count) const {
    size_t length = drive_folder.size();
    // One extra for the slash before each component. The count must not exceed the number of
    // parts.
    for (size_t i = 0; i < count; ++i) length += parts[i].size() + 1;
    std::string out;
    out.reserve(length);
    out = drive_folder;
    for (size_t i = 0; i < count; ++i) append_component(out, parts[i]);
    return out;
}

// Keeps the components as written and looks nothing up, so a name that differs in case from the
// one on disk stays different.
Result<std::string> Machine::exact_host(std::string_view windows_path) const {
    SplitPath split_path = TRY(split(windows_path));
    return split_path.prefix(split_path.parts.size());
}

Result<std::string> Machine::to_host(std::string_view windows_path) const {
    SplitPath split_path = TRY(split(windows_path));
    // Usually every component is spelled as on disk: one lookup of the whole path settles it.
    std::string whole = split_path.prefix(split_path.parts.size());
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as existing. An
    // empty list means the drive's own folder, which respell() cannot take.
    if (split_path.parts.empty() || ::lstat(whole.c_str(), &st) == 0) return whole;
    return respell(split_path);
}

// Without the shortcut of to_host(), the last component goes through m_names when its parent is
// spelled as on disk, even if the whole path could be found as written.
Result<std::string> Machine::to_host_respelled(std::string_view windows_path) const {
    SplitPath split_path = TRY(split(windows_path));
    if (split_path.parts.empty()) return split_path.drive_folder;
    return respell(split_path);
}

// Needs at least one part. With "Users/me/a.txt" on disk and "users\me\a.txt" asked for, neither
// "users/me" nor "users" is found, so exact falls to 0; m_names then supplies "Users", and the
// other two are found as written below it.
std::string Machine::respell(const SplitPath& path) const {
    const auto& parts = path.parts;
    // The whole path once, with where each prefix ends: each prefix is tested in place, so a
    // path of many components costs their number of lookups, not their number squared.
    std::string scratch = path.drive_folder;
    // ends[i] is the length of the prefix with i components; ends[0] is the drive folder alone,
    // hence one entry more than there are parts.
    std::vector<size_t> ends{scratch.size()};
    ends.reserve(parts.size() + 1);
    for (auto part : parts) {
        append_component(scratch, part);
        ends.push_back(scratch.size());
    }
    auto prefix_exists = [&](size_t count) {
        if (ends[count] >= PATH_MAX) return false;  // the host cannot look it up as one path
        struct stat st {};
        // A NUL written over the following slash cuts the text for lstat without a copy. It has to
        // be put back, because the same buffer serves the next test.
        char kept = scratch[ends[count]];
        scratch[ends[count]] = '\0';
        bool found = ::lstat(scratch.c_str(), &st) == 0;
        scratch[ends[count]] = kept;
        return found;
    };
    // Find the longest prefix spelled exactly (the missing part is usually near the end), then
    // match the rest case-insensitively, component by component; from the first
    // component found in no spelling on, the rest is kept as written.
    size_t exact = parts.size() - 1;
    while (exact > 0 && !prefix_exists(exact)) --exact;
    // With exact at 0 this is the drive folder itself, which is taken as existing without a test.
    std::string host = scratch.substr(0, ends[exact]);
    host.reserve(scratch.size() + 16);
    bool missing = false;
    for (size_t i = exact; i < parts.size(); ++i) {
        const size_t base = host.size();
        append_component(host, parts[i]);
        struct stat st {};
        // At i == exact the written spelling has either just failed or belongs to the last
        // component, so it goes to m_names directly. Later components are tested as written first,
        // since their parent may now have another spelling.
        if (missing || (i > exact && host.size() < PATH_MAX && ::lstat(host.c_str(), &st) == 0)) continue;
        // Removes the component just tried, so that host is the parent folder to search in.
        host.resize(base);
        if (auto found = m_names.find(host, parts[i])) {
            append_component(host, *found);
        } else {
            append_component(host, parts[i]);
            // Nothing can exist below a missing component, so the remaining ones are appended
            // without lookups.
            missing = true;
        }
    }
    return host;
}

// Expects a host path with links already resolved, since it is compared as text. A path outside
// all drive folders gives nothing.
std::optional<std::string> Machine::to_windows(std::string_view host_path) const {
    std::shared_lock guard(m_lock);
    const Drive* best = nullptr;
    for (const auto& d : m_drives) {
        std::string_view folder = d.folder;
        // The slash test keeps "/m/drives/C2/x" from being taken as inside "/m/drives/C".
        bool inside = host_path == folder ||
                      (host_path.size() > folder.size() && host_path.substr(0, folder.size()) == folder &&
                       host_path[folder.size()] == '/');
        // One drive's folder may lie inside another's; the longest match is the innermost.
        if (inside && (!best || d.folder.size() > best->folder.size())) best = &d;
    }
    if (!best) return std::nullopt;
    // For a path below the folder the rest begins with a slash, so the joined text has two
    // backslashes after the colon, which are left to normalize().
    std::string rest(host_path.substr(best->folder.size()));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return winpath::normalize(best->letter + "\\" + rest);
}

// A missing file gives the default signature, which equals itself, so a file that stays missing
// counts as unchanged. The inode helps because an atomic write puts a new file in place, even with
// equal size and time.
HostFileSignature HostFileSignature::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return HostFileSignature{static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                             static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
}

// The caller must hold m_state_lock. Returns false only when the file was read but holds no valid
// JSON object; m_state is then an empty object.
bool Machine::refresh_state() const {
    // Taken before the read: a write that lands in between leaves an older signature here, and the
    // next call reads the file again.
    HostFileSignature now = HostFileSignature::of(state_file());
    // An unchanged file keeps the earlier verdict, so a damaged one is not parsed on each call.
    if (m_state_seen && *m_state_seen == now) return m_state_readable;
    m_state_seen = now;
    m_state = Json::object();
    m_state_readable = true;
    auto text = read_host_file(state_file());
    if (!text.ok()) return true;
    auto parsed = parse_json_strict(*text);
    if (parsed.ok() && parsed->is_object())
        m_state = std::move(*parsed);
    else
        m_state_readable = false;
    return m_state_readable;
}

Json Machine::state() const {
    std::lock_guard<std::mutex> guard(m_state_lock);
    refresh_state();
    return m_state;
}

// The reader runs under m_state_lock, a plain mutex, so calling another state method from it would
// deadlock.
void Machine::read_state(const std::function<void(const Json&)>& reader) const {
    std::lock_guard<std::mutex> guard(m_state_lock);
    refresh_state();
    reader(m_state);
}

// Refreshing first takes in changes made outside, which the write would otherwise undo. Returns
// the new state, or an empty object when the change was dropped.
Json Machine::update_state(const std::function<void(Json&)>& change) {
    std::lock_guard<std::mutex> guard(m_state_lock);
    if (!refresh_state()) {
        // A damaged file is never written over: when it cannot be moved aside, the change is
        // dropped and the file stays as it is.
        if (!keep_damaged_state_aside()) return Json::object();
        m_state = Json::object();
        m_state_readable = true;
    }
    change(m_state);
    // Noting the signature of our own write spares reading the file back on the next call.
    if (write_host_file_atomic(state_file(), to_pretty_json(m_state) + "\n").ok())
        m_state_seen = HostFileSignature::of(state_file());
    else
        m_state_seen.reset();  // read again: the file keeps what it had
    return m_state;
}

bool Machine::keep_damaged_state_aside() const {
    // Named by the moment it was found, like a damaged migrations.json; an earlier one stays.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // Milliseconds since the epoch, so names sort by the time of the damage.
    std::string base = state_file() + ".damaged-" +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    std::string aside = base;
    // Two damaged files in the same millisecond get "-2", "-3" and so on, because rename would
    // silently replace an existing one.
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) aside = base + "-" + std::to_string(n);
    return ::rename(state_file().c_str(), aside.c_str()) == 0;
}

void Machine::log_run(Json run) {
    constexpr size_t kRunLogLimit = 500;
    std::lock_guard<std::mutex> guard(m_state_lock);
    m_runs.push_back(std::move(run));
    // Adding the 501st run drops the oldest. The log lives in memory only and is not written to
    // the state file.
    if (m_runs.size() > kRunLogLimit) m_runs.pop_front();
}

std::vector<Json> Machine::runs() const {
    std::lock_guard<std::mutex> guard(m_state_lock);
    return {m_runs.begin(), m_runs.end()};
}

Json Machine::state_value(std::string_view key, const Json& fallback) const {
    std::lock_guard<std::mutex> guard(m_state_lock);
    refresh_state();
    auto it = m_state.find(std::string(key));
    // The fallback stands in for a missing key only; a key that holds null returns null.
    return it != m_state.end() ? *it : fallback;
}

// A value in the state wins over the one in the configuration, and the fallback is used only when
// both lack the key.
Json Machine::state_or_config(std::string_view key, const Json& fallback) const {
    std::string k(key);
    {
        // The inner block releases m_state_lock before m_lock is taken, so the two are not held
        // together and their order cannot matter.
        std::lock_guard<std::mutex> guard(m_state_lock);
        refresh_state();
        if (auto it = m_state.find(k); it != m_state.end()) return *it;
    }
    std::shared_lock guard(m_lock);
    if (auto it = m_config.find(k); it != m_config.end()) return *it;
    return fallback;
}

}  // namespace orvik::platform::posix
