// File and browser icons as PNG data URLs, cached for the life of the process.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"

namespace orvik::icons {

// "data:image/png;base64,..." or none when there is no icon.
using IconResult = std::optional<std::string>;
// Expands a rule path ("%ProgramFiles%\x.exe") to the existing paths it stands for.
using PathExpander = std::function<std::vector<std::string>(std::string_view)>;

// Never emptied: an answer once given is given again. The lock is held for one lookup or
// one store, never while the shell draws.
class IconCache {
public:
    std::optional<IconResult> find(const std::string& key);
    void store(const std::string& key, const IconResult& result);

private:
    std::mutex m_lock;
    std::map<std::string, IconResult> m_entries;
};

IconCache& process_icon_cache();

std::string base64_encode(std::string_view bytes);
// PNG bytes of the picture (8-bit RGBA); a picture whose alpha is 0 everywhere was drawn
// without an alpha channel and comes out opaque. None when encoding fails.
std::optional<std::string> encode_png(const platform::IconImage& image);

// The shell's icon of the file, or with by_type of its file type (the file need not exist).
IconResult icon_to_data_url(platform::Shell& shell, std::string_view path, bool by_type);

struct IconSources {
    platform::FileSystem& fs;
    platform::Shell& shell;
    PathExpander expand;
    IconCache& cache;
};

// A path, or "browser:" and a browser's name.
IconResult icon_for_path(IconSources& sources, std::string_view text);
// Each distinct text to its icon (a JSON text or null), in first-seen order.
Json lookup_file_icons(IconSources& sources, const std::vector<std::string>& paths);

}  // namespace orvik::icons
