#ifndef _WIN32

#include "support/planted_links.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "util/winpath.h"

namespace orvik::testing {
namespace {

namespace fs = std::filesystem;

// Bait: relative names and contents; a Recycle Bin style user folder and items too, for walks
// that only delete such names.
const std::vector<std::pair<std::string, std::string>>& bait_files() {
    static const std::vector<std::pair<std::string, std::string>> files{
        {"keep.txt", "bait at the top"},
        {"f0.txt", "bait named like the tree"},
        {"d0/f1.txt", "bait one down"},
        {"S-1-5-21-3623811015-3361044348-30300820-1001/$RBAIT1.txt", "bait in a bin"},
        {"S-1-5-21-3623811015-3361044348-30300820-1001/$IBAIT1.txt", "bait record"},
        {"$RBAIT2.txt", "bait item"},
        // What a walk would reach through a link that took the place of one of its folders.
        {"f1.txt", "bait behind level 0"},
        {"f2.txt", "bait behind level 1"},
        {"d1/f2.txt", "bait two down"},
        {"d2/f3.txt", "bait three down"},
        // The whole tree build() makes, under the walked folder's name too, for a link that
        // took the place of the walked folder or of the folder above it.
        {"d0/d1/f2.txt", "bait like the tree, two down"},
        {"Walk/f0.txt", "bait in the walked folder's place"},
        {"Walk/d0/f1.txt", "bait one down in the walked folder's place"},
        {"Walk/d0/d1/f2.txt", "bait two down in the walked folder's place"},
    };
    return files;
}

constexpr const char* kBaitFileText = "the bait file";

// Empty bait folders, where a walk that prunes empty folders would find them through a link.
const std::vector<std::string>& bait_folders() {
    static const std::vector<std::string> folders{"empty", "d0/empty", "Walk/empty", "Walk/d0/empty"};
    return folders;
}

std::string windows_form(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

std::string read_host(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string PlantedLink::describe() const {
    const char* kind_name = kind == LinkKind::FileLink             ? "file link"
                            : kind == LinkKind::FolderLink         ? "folder link out of the machine"
                            : kind == LinkKind::RelativeFolderLink ? "relative folder link out of the machine"
                                                                   : "junction";
    std::string place = level == -2   ? " above the walked folder"
                        : level == -1 ? " as the walked folder"
                                      : " at level " + std::to_string(level);
    return kind_name + place;
}

std::vector<PlantedLink> planted_link_table(int deepest_level, bool above) {
    std::vector<PlantedLink> rows;
    for (int level = above ? -2 : -1; level <= deepest_level; ++level)
        for (LinkKind kind : {LinkKind::FileLink, LinkKind::FolderLink, LinkKind::RelativeFolderLink, LinkKind::Junction})
            rows.push_back({kind, level});
    return rows;
}

PlantedLinks::PlantedLinks(TestMachine& machine) : m_machine(machine) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvik-bait-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_outside = pattern;
    for (const auto& [name, bytes] : bait_files()) {
        machine.add_file("D:\\Bait\\" + windows_form(name), bytes);
        fs::create_directories(fs::path(m_outside + "/" + name).parent_path());
        std::ofstream(m_outside + "/" + name, std::ios::binary) << bytes;
    }
    for (const std::string& name : bait_folders()) {
        machine.add_dir("D:\\Bait\\" + windows_form(name));
        fs::create_directories(m_outside + "/" + name);
    }
    machine.add_file("D:\\BaitFile.txt", kBaitFileText);
    std::ofstream(m_outside + "/bait-file.txt", std::ios::binary) << kBaitFileText;
}

PlantedLinks::~PlantedLinks() {
    std::error_code ec;
    fs::remove_all(m_outside, ec);
}

void PlantedLinks::plant(std::string_view path, LinkKind kind) {
    switch (kind) {
        case LinkKind::FileLink:
            m_machine.add_symlink(path, m_outside + "/bait-file.txt");
            break;
        case LinkKind::FolderLink:
            m_machine.add_symlink(path, m_outside);
            break;
        case LinkKind::RelativeFolderLink: {
            m_machine.add_dir(winpath::parent(path));
            fs::path from = fs::path(m_machine.host_path(winpath::parent(path)));
            m_machine.add_symlink(path, fs::relative(m_outside, from).generic_string());
            break;
        }
        case LinkKind::Junction:
            m_machine.add_junction(path, "D:\\Bait");
            break;
    }
}

std::string PlantedLinks::build(std::string_view folder, const PlantedLink& row, int depth) {
    std::string root(folder);
    if (row.level < 0) {
        // A file link cannot stand for a folder: it stands in the folder's place all the same.
        plant(row.level == -1 ? root : winpath::parent(root), row.kind);
        return root;
    }
    std::string current = root;
    for (int level = 0; level < depth; ++level) {
        m_machine.add_file(winpath::join(current, file_at(level)), "tree file " + std::to_string(level));
        if (level == row.level) plant(winpath::join(current, "link"), row.kind);
        current = winpath::join(current, folder_at(level));
    }
    m_machine.add_dir(current);
    return root;
}

void PlantedLinks::expect_bait_intact(const std::string& context) const {
    for (const auto& [name, bytes] : bait_files()) {
        std::string windows = windows_form(name);
        EXPECT_EQ(m_machine.read("D:\\Bait\\" + windows), bytes) << context << ": D:\\Bait\\" << windows;
        EXPECT_EQ(read_host(m_outside + "/" + name), bytes) << context << ": outside " << name;
    }
    for (const std::string& name : bait_folders()) {
        EXPECT_TRUE(m_machine.exists("D:\\Bait\\" + windows_form(name))) << context << ": D:\\Bait\\" << name;
        EXPECT_TRUE(fs::is_directory(m_outside + "/" + name)) << context << ": outside " << name;
    }
    EXPECT_EQ(m_machine.read("D:\\BaitFile.txt"), kBaitFileText) << context;
    EXPECT_EQ(read_host(m_outside + "/bait-file.txt"), kBaitFileText) << context;
}

}  // namespace orvik::testing

#endif
