/*
 * Gives each fixture test a folder of its own and afterwards deletes it depth first, through the
 * same file system object the test uses.
 */
#include "win32_test_util.h"

#include <atomic>

namespace orvik::testing {
namespace {

// Removes a tree without entering links (the layer's own primitives).
void remove_tree(platform::FileSystem& fs, const std::string& folder) {
    auto entries = fs.list(folder);
    if (entries.ok()) {
        for (const auto& entry : *entries) {
            std::string child = folder + "\\" + entry.name;
            (void)fs.set_attributes(child, platform::attr::kNormal);
            // An entry with the directory attribute but another kind is a link: it is removed
            // itself and not listed, so its target keeps its content.
            if (entry.stat.kind == platform::FileKind::Directory)
                remove_tree(fs, child);
            else if (entry.stat.attributes & platform::attr::kDirectory)
                (void)fs.remove_directory(child);
            else
                (void)fs.remove_file(child);
        }
    }
    (void)fs.remove_directory(folder);
}

}  // namespace

void Win32TempDir::SetUp() {
    static std::atomic<int> counter{0};
    root = platform.env.temp_dir() + "\\orvik-win32-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
    ASSERT_TRUE(fs.create_directory(root).ok()) << root;
}

void Win32TempDir::TearDown() {
    // With an empty root, children would be named "\name", at the root of the current drive.
    if (!root.empty()) remove_tree(fs, root);
}

}  // namespace orvik::testing
