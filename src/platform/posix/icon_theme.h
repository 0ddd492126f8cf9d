// File type icons from the desktop's icon theme: the shared MIME database names a file's type,
// the theme's folders hold its picture. The simulated machine's shell shows these where Windows
// would show its own.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace orvik::platform::posix {

class IconTheme {
public:
    // `data_folders` are searched in order for "mime/globs2", "mime/generic-icons" and
    // "icons/<theme>/..."; `themes` in order of preference.
    IconTheme(std::vector<std::string> data_folders, std::vector<std::string> themes);
    // $XDG_DATA_HOME and $XDG_DATA_DIRS with their usual defaults, and the usual themes.
    static IconTheme for_desktop();

    // The icon of a file named `name` (of a folder when `folder`); none when the theme has none.
    std::optional<IconImage> icon_for(std::string_view name, bool folder);

private:
    void load_types();
    std::optional<std::string> type_of(std::string_view name) const;
    std::optional<IconImage> load_icon(const std::string& icon_name) const;

    std::vector<std::string> m_data_folders;
    std::vector<std::string> m_themes;
    std::once_flag m_types_loaded;
    std::unordered_map<std::string, std::pair<int, std::string>> m_by_suffix;  // ".pdf" -> weight, type
    std::unordered_map<std::string, std::pair<int, std::string>> m_by_name;    // "makefile" -> ...
    std::unordered_map<std::string, std::string> m_generic_icons;              // type -> icon name
    std::mutex m_lock;
    std::map<std::string, std::optional<IconImage>> m_icons;  // icon name -> picture
};

}  // namespace orvik::platform::posix
