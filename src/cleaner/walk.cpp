#include "cleaner/walk.h"

#include <vector>

#include "util/winpath.h"

namespace orvik::cleaner {

void walk_tree(platform::FileSystem& fs, std::string_view root, size_t max_depth,
               const std::function<bool(const std::string& path, const platform::DirEntry& entry)>& visit) {
    struct Pending {
        std::string path;
        size_t depth;  // of the folder's entries
    };
    std::vector<Pending> stack{{winpath::normalize(root), 1}};
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        auto entries = fs.list(folder.path);
        if (!entries.ok()) continue;
        std::vector<Pending> below;
        for (const auto& entry : *entries) {
            std::string path = winpath::join(folder.path, entry.name);
            if (!visit(path, entry)) return;
            if (entry.stat.kind == platform::FileKind::Directory && (max_depth == 0 || folder.depth < max_depth))
                below.push_back({std::move(path), folder.depth + 1});
        }
        // Keep the listing order among siblings.
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    }
}

}  // namespace orvik::cleaner
