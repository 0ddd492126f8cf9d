// Rule path expansion over a small in-memory machine: the environment and a file tree.
#include <map>

#include <gtest/gtest.h>

#include "util/winpath.h"
#include "winapp2/rule_paths.h"

namespace orvik::winapp2 {
namespace {

using platform::DirEntry;
using platform::FileStat;

class MapEnv final : public platform::Env {
public:
    std::map<std::string, std::string> vars;
    std::map<platform::KnownFolder, std::string> folders;

    std::optional<std::string> get(std::string_view name) override {
        for (const auto& [key, value] : vars)
            if (text_iequals(key, name)) return value;
        return std::nullopt;
    }
    std::optional<std::string> known_folder(platform::KnownFolder folder) override {
        auto it = folders.find(folder);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
    std::string temp_dir() override { return "C:\\Temp"; }
    std::string exe_path() override { return {}; }
    std::string computer_name() override { return "PC"; }
    std::string user_name() override { return "me"; }
    uint16_t user_ui_language() override { return 0x409; }
    std::string resolve_indirect_string(std::string_view text) override { return std::string(text); }

private:
    static bool text_iequals(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

// Folders and files by exact path; listing in insertion order.
class TreeFs final : public platform::FileSystem {
public:
    void folder(const std::string& path) { add(path, true); }
    void file(const std::string& path) { add(path, false); }

    Result<FileStat> stat(std::string_view path) override {
        ++stats;
        auto it = m_nodes.find(winpath::normalize(path));
        if (it == m_nodes.end()) return Error::from_code(ErrorCode::NotFound);
        FileStat st;
        st.kind = it->second ? platform::FileKind::Directory : platform::FileKind::File;
        return st;
    }
    Result<std::vector<DirEntry>> list(std::string_view folder) override {
        std::string key = winpath::normalize(folder);
        auto it = m_nodes.find(key);
        if (it == m_nodes.end() || !it->second) return Error::from_code(ErrorCode::NotFound);
        std::vector<DirEntry> out;
        for (const auto& path : m_order)
            if (winpath::parent(path) == key) {
                DirEntry entry;
                entry.name = std::string(winpath::file_name(path));
                entry.stat.kind = m_nodes[path] ? platform::FileKind::Directory : platform::FileKind::File;
                out.push_back(entry);
            }
        return out;
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view) override { return unsupported(); }
    Result<std::string> read_file(std::string_view) override { return unsupported(); }
    Status write_file(std::string_view, std::string_view, platform::Flush) override { return unsupported(); }
    Status remove_file(std::string_view) override { return unsupported(); }
    Status remove_directory(std::string_view) override { return unsupported(); }
    Status create_directory(std::string_view) override { return unsupported(); }
    Status rename(std::string_view, std::string_view, platform::Replace) override { return unsupported(); }
    Status copy_file(std::string_view, std::string_view, const std::function<void(uint64_t)>&) override {
        return unsupported();
    }
    Status set_attributes(std::string_view, uint32_t) override { return unsupported(); }
    Status create_junction(std::string_view, std::string_view) override { return unsupported(); }
    Result<std::string> read_junction(std::string_view) override { return unsupported(); }
    Result<std::string> final_path(std::string_view path) override { return std::string(path); }

    int stats = 0;

private:
    static Error unsupported() { return Error::from_code(ErrorCode::Unsupported); }
    void add(const std::string& path, bool is_folder) {
        std::string key = winpath::normalize(path);
        std::string up = winpath::parent(key);
        if (!up.empty() && !m_nodes.count(up)) add(up, true);
        if (m_nodes.emplace(key, is_folder).second) m_order.push_back(key);
    }
    std::map<std::string, bool> m_nodes;
    std::vector<std::string> m_order;
};

class Expansion : public ::testing::Test {
protected:
    void SetUp() override {
        env.vars = {{"SYSTEMDRIVE", "C:"},
                    {"WINDIR", "C:\\Windows"},
                    {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
                    {"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"},
                    {"USERPROFILE", "C:\\Users\\me"},
                    {"PROGRAMDATA", "C:\\ProgramData"},
                    {"TEMP", "C:\\Users\\me\\AppData\\Local\\Temp"},
                    {"PUBLIC", "C:\\Users\\Public"},
                    {"ProgramW6432", "C:\\Program Files"},
                    {"ProgramFiles", "C:\\Program Files (x86)"},
                    {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                    {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
                    {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
                    {"EMPTY", ""},
                    {"MYAPP", "D:\\MyApp"}};
        env.folders = {{platform::KnownFolder::Documents, "C:\\Users\\me\\Documents"},
                       {platform::KnownFolder::Pictures, "C:\\Users\\me\\Pictures"},
                       {platform::KnownFolder::Music, "C:\\Users\\me\\Music"},
                       {platform::KnownFolder::Videos, "C:\\Users\\me\\Videos"},
                       {platform::KnownFolder::Desktop, "C:\\Users\\me\\Desktop"}};
        for (const char* path :
             {"C:\\Windows\\Temp", "C:\\Users\\me\\AppData\\Roaming\\Foo", "C:\\Users\\me\\AppData\\LocalLow\\Foo",
              "C:\\Users\\me\\Foo", "C:\\ProgramData\\Foo", "C:\\Users\\me\\AppData\\Local\\Temp",
              "C:\\Users\\Public\\Foo", "C:\\Users\\me\\Documents\\Foo", "C:\\Users\\me\\Pictures\\Foo",
              "C:\\Users\\me\\Music\\Foo", "C:\\Users\\me\\Videos\\Foo", "C:\\Users\\me\\Desktop\\Foo",
              "C:\\Program Files\\Foo", "C:\\Program Files (x86)\\Foo", "C:\\Program Files (x86)\\Common Files\\Foo",
              "D:\\MyApp\\Foo", "C:\\Users\\me\\AppData\\Local\\Packages\\A\\AC\\Temp",
              "C:\\Users\\me\\AppData\\Local\\Packages\\B\\AC", "C:\\Users\\me\\AppData\\Local\\Packages\\C\\AC\\Temp",
              "C:\\50%\\x", "C:\\Data"})
            fs.folder(path);
        for (const char* path : {"C:\\dism.log", "C:\\Logs\\a.txt", "C:\\Logs\\b.log", "C:\\Logs\\c.TXT",
                                 "C:\\Users\\me\\AppData\\Local\\Programs\\App\\app.exe"})
            fs.file(path);
    }

    std::vector<std::string> expand(std::string_view path) { return expand_rule_path(env, fs, path); }

    MapEnv env;
    TreeFs fs;
};

using Paths = std::vector<std::string>;

TEST_F(Expansion, EachVariableKind) {
    struct Case {
        const char* path;
        Paths expected;
    };
    const Case cases[] = {
        {"%WinDir%\\Temp", {"C:\\Windows\\Temp"}},
        {"%SystemRoot%\\Temp", {"C:\\Windows\\Temp"}},
        {"%AppData%\\Foo", {"C:\\Users\\me\\AppData\\Roaming\\Foo"}},
        {"%LocalLowAppData%\\Foo", {"C:\\Users\\me\\AppData\\LocalLow\\Foo"}},
        {"%UserProfile%\\Foo", {"C:\\Users\\me\\Foo"}},
        {"%CommonAppData%\\Foo", {"C:\\ProgramData\\Foo"}},
        {"%ProgramData%\\Foo", {"C:\\ProgramData\\Foo"}},
        {"%AllUsersProfile%\\Foo", {"C:\\ProgramData\\Foo"}},
        {"%Tmp%", {"C:\\Users\\me\\AppData\\Local\\Temp"}},
        {"%temp%", {"C:\\Users\\me\\AppData\\Local\\Temp"}},
        {"%Public%\\Foo", {"C:\\Users\\Public\\Foo"}},
        {"%Documents%\\Foo", {"C:\\Users\\me\\Documents\\Foo"}},
        {"%Pictures%\\Foo", {"C:\\Users\\me\\Pictures\\Foo"}},
        {"%Music%\\Foo", {"C:\\Users\\me\\Music\\Foo"}},
        {"%Video%\\Foo", {"C:\\Users\\me\\Videos\\Foo"}},
        {"%Videos%\\Foo", {"C:\\Users\\me\\Videos\\Foo"}},
        {"%Desktop%\\Foo", {"C:\\Users\\me\\Desktop\\Foo"}},
        {"%ProgramFiles%\\Foo", {"C:\\Program Files\\Foo", "C:\\Program Files (x86)\\Foo"}},
        {"%CommonProgramFiles%\\Foo", {"C:\\Program Files (x86)\\Common Files\\Foo"}},
        {"%MyApp%\\Foo", {"D:\\MyApp\\Foo"}},
        {"%NoSuchVariable%\\X", {}},
        {"%Empty%\\X", {}},
        {"%WinDir%\\Missing", {}},
        {"%AppData%\\%LocalAppData%", {}},
        {"C:\\50%\\x", {"C:\\50%\\x"}},
        {"%Temp% ", {"C:\\Users\\me\\AppData\\Local\\Temp"}},
        {"C:\\Data\\", {"C:\\Data"}},
        {"C:\\Data", {"C:\\Data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(expand(c.path), c.expected);
    }
}

TEST_F(Expansion, ProgramFilesValuesThatDifferOnlyInCaseAreTriedOnce) {
    env.vars["ProgramFiles(x86)"] = "c:\\program files";
    EXPECT_EQ(expand("%ProgramFiles%\\Foo"), Paths{"C:\\Program Files\\Foo"});
    env.vars.erase("ProgramW6432");  // falls back to ProgramFiles
    env.vars.erase("ProgramFiles(x86)");
    EXPECT_EQ(expand("%ProgramFiles%\\Foo"), Paths{"C:\\Program Files (x86)\\Foo"});
}

TEST_F(Expansion, HomeFolderDefaultsWhenUnset) {
    env.vars.erase("USERPROFILE");
    fs.folder("C:\\Users\\Default\\AppData\\LocalLow");
    EXPECT_EQ(expand("%LocalLowAppData%"), Paths{"C:\\Users\\Default\\AppData\\LocalLow"});
}

TEST_F(Expansion, Wildcards) {
    struct Case {
        const char* path;
        Paths expected;
    };
    const Case cases[] = {
        {"%LocalAppData%\\Packages\\*\\AC\\Temp",
         {"C:\\Users\\me\\AppData\\Local\\Packages\\A\\AC\\Temp", "C:\\Users\\me\\AppData\\Local\\Packages\\C\\AC\\Temp"}},
        {"%LocalAppData%\\Programs\\*\\app.exe", {"C:\\Users\\me\\AppData\\Local\\Programs\\App\\app.exe"}},
        {"C:\\Logs\\*.txt", {"C:\\Logs\\a.txt", "C:\\Logs\\c.TXT"}},
        {"C:\\Logs\\?.log", {"C:\\Logs\\b.log"}},
        {"C:\\Nothing\\*", {}},
        {"\\\\server\\share\\*", {}},
        {"Logs\\*", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(expand(c.path), c.expected);
    }
}

// A bare drive stands for the drive's root, never the current folder on that drive; other
// relative paths name nothing, and "." and ".." cannot reach outside what they spell.
TEST_F(Expansion, BareDriveIsTheRootAndRelativePathsNameNothing) {
    struct Case {
        const char* path;
        Paths expected;
    };
    const Case cases[] = {
        {"%SystemDrive%", {"C:\\"}},
        {"%SystemDrive%\\", {"C:\\"}},
        {" %SystemDrive% ", {"C:\\"}},
        {"%HomeDrive%\\Logs\\*.log", {"C:\\Logs\\b.log"}},
        {"C:Logs", {}},
        {"Logs", {}},
        {"%SystemDrive%Logs", {}},
        {"C:\\Users\\me\\Desktop\\..", {"C:\\Users\\me"}},
        {"C:\\Windows\\.\\Temp", {"C:\\Windows\\Temp"}},
        {"C:\\..\\..\\Data", {"C:\\Data"}},
        {"C:\\Users\\*\\..\\..\\Data", {"C:\\Data"}},
        {"C:\\Windows. \\Temp..", {"C:\\Windows\\Temp"}},
        {"C:\\Logs\\*.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(expand(c.path), c.expected);
    }
}

TEST_F(Expansion, DuplicatesAreDropped) {
    env.vars["ProgramFiles(x86)"] = "C:\\Program Files\\.";
    EXPECT_EQ(expand("%ProgramFiles%\\Foo"), Paths{"C:\\Program Files\\Foo"});
}

}  // namespace
}  // namespace orvik::winapp2
