// One table of planted links for every destructive walk of the simulated machine: a file link,
// a folder link out of the machine (absolute, and relative), and a junction, as the walked
// folder itself and as an entry at each level below it, and, where a walk works from a scan,
// in the place of a folder above the walked one; each points at bait outside the walked tree.
// Whatever the walk does, every byte of bait must survive; only the link itself may go.
//
//   for (const auto& row : planted_link_table()) {
//       TestMachine m;
//       PlantedLinks links(m);
//       std::string walked = links.build("C:\\Walk", row);
//       run_the_walk(m, walked);
//       links.expect_bait_intact(row.describe());
//   }
#pragma once

#ifndef _WIN32

#include <string>
#include <string_view>
#include <vector>

#include "support/test_machine.h"

namespace orvik::testing {

// FolderLink and RelativeFolderLink lead out of the machine's drives (to a host folder), by
// an absolute and by a relative link text.
enum class LinkKind { FileLink, FolderLink, RelativeFolderLink, Junction };

struct PlantedLink {
    LinkKind kind = LinkKind::Junction;
    // -2: the folder holding the walked folder is the link; -1: the walked folder itself;
    // 0: an entry in it; 1, 2: deeper.
    int level = 0;
    std::string describe() const;
};

// Every kind at every place, the walked folder itself first; with `above`, the rows of a
// folder above the walked one (level -2) come first.
std::vector<PlantedLink> planted_link_table(int deepest_level = 2, bool above = false);

class PlantedLinks {
public:
    // Lays out the bait: D:\Bait (folders with files, Recycle Bin style names included), the
    // file D:\BaitFile.txt, and the same outside the machine's drives.
    explicit PlantedLinks(TestMachine& machine);
    ~PlantedLinks();
    PlantedLinks(const PlantedLinks&) = delete;
    PlantedLinks& operator=(const PlantedLinks&) = delete;

    // Makes the tree at `folder` (files and a folder at every level, `depth` levels) with the
    // row's link in it, or as it; returns the folder's path.
    std::string build(std::string_view folder, const PlantedLink& row, int depth = 3);
    // A link of `kind` at `path` (its parent is made) to the bait. The bait holds the tree's
    // names (see build) at its top, and below a folder "Walk" for a link above the walked
    // folder "...\\Walk".
    void plant(std::string_view path, LinkKind kind);
    // The file names of the tree build() makes, at each level ("f0.txt", ...).
    static std::string file_at(int level) { return "f" + std::to_string(level) + ".txt"; }
    static std::string folder_at(int level) { return "d" + std::to_string(level); }

    void expect_bait_intact(const std::string& context) const;

private:
    TestMachine& m_machine;
    std::string m_outside;  // host folder outside the machine
};

}  // namespace orvik::testing

#endif
