/*
 * Finds a PNG picture for a file or folder name in the desktop's MIME database and icon themes.
 * icon_for() fills the type tables on first use, turns the name into a type and tries icon names
 * from the most specific to the most general, each looked up on disk by load_icon(). Pictures and
 * misses alike stay in m_icons under m_lock, so later changes on disk to an icon already asked for
 * are not seen. The type tables need no lock, because they are written only inside call_once.
 */
#include "platform/posix/icon_theme.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "util/text.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WRITE
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace orvik::platform::posix {
namespace {

constexpr int kLargeIconSize = 32;  // the Windows shell's large icons
constexpr const char* kFolderIcon = "folder";
constexpr const char* kUnknownTypeIcon = "application-x-generic";

// Empty fields are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty string.
std::vector<std::string> split_on(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// stat follows links, so a link to a folder counts as one.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Plain files are listed too; paths built from them simply fail to load. A folder that cannot be
// opened gives an empty list. Sorting makes the choice between contexts repeatable, since readdir
// has no fixed order.
std::vector<std::string> subfolders(const std::string& path) {
    std::vector<std::string> out;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') out.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

IconTheme::IconTheme(std::vector<std::string> data_folders, std::vector<std::string> themes)
    : m_data_folders(std::move(data_folders)), m_themes(std::move(themes)) {}

IconTheme IconTheme::for_desktop() {
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // The user's own folder goes first, so its entries win over the system's. A variable that is
    // set but empty counts as unset.
    if (data_home && *data_home) folders.emplace_back(data_home);
    else if (home && *home) folders.push_back(std::string(home) + "/.local/share");
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    for (auto& folder : split_on(data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share", ':'))
        if (!folder.empty()) folders.push_back(std::move(folder));
    // Built directly in the caller's object: the mutex and once_flag members make the class
    // impossible to copy or move.
    return IconTheme(std::move(folders), {"Adwaita", "hicolor"});
}

// globs2 lines: "weight:type:pattern[:flags]", heaviest first. Windows matches names without
// regard to case, so the case-sensitive flag is ignored; patterns other than "*.suffix" and
// plain names are rare and left out.
void IconTheme::load_types() {
    for (const auto& folder : m_data_folders) {
        std::ifstream globs(folder + "/mime/globs2");
        std::string line;
        while (std::getline(globs, line)) {
            if (line.empty() || line[0] == '#') continue;
            auto fields = split_on(line, ':');
            if (fields.size() < 3) continue;
            int weight = std::atoi(fields[0].c_str());
            const std::string& pattern = fields[2];
            // "*.pdf" is stored as ".pdf", with its dot, which is how type_of() cuts its keys.
            // "*.tar.*" still holds a wildcard after the cut and is skipped below.
            bool suffix = pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0;
            std::string_view plain = suffix ? std::string_view(pattern).substr(1) : std::string_view(pattern);
            if (plain.find_first_of("*?[") != std::string_view::npos) continue;
            auto& table = suffix ? m_by_suffix : m_by_name;
            auto [it, inserted] = table.try_emplace(text::unicode_lower(plain), weight, fields[1]);
            // Only a heavier entry replaces an older one: 60 beats 50, while 50 against 50 keeps
            // the one from the earlier folder.
            if (!inserted && weight > it->second.first) it->second = {weight, fields[1]};
        }
        std::ifstream generic(folder + "/mime/generic-icons");
        while (std::getline(generic, line)) {
            size_t colon = line.find(':');
            // The first folder that names a type decides its generic icon.
            if (colon != std::string::npos) m_generic_icons.try_emplace(line.substr(0, colon), line.substr(colon + 1));
        }
    }
}

std::optional<std::string> IconTheme::type_of(std::string_view name) const {
    std::string lowered = text::unicode_lower(name);
    // A full name such as "makefile" wins over any suffix.
    if (auto it = m_by_name.find(lowered); it != m_by_name.end()) return it->second.second;
    // The longest known suffix: "a.tar.gz" is a compressed archive before it is a gzip file.
    for (size_t dot = lowered.find('.'); dot != std::string::npos; dot = lowered.find('.', dot + 1))
        if (auto it = m_by_suffix.find(lowered.substr(dot)); it != m_by_suffix.end()) return it->second.second;
    return std::nullopt;
}

std::optional<IconImage> IconTheme::icon_for(std::string_view name, bool folder) {
    std::call_once(m_types_loaded, [&] { load_types(); });
    std::vector<std::string> candidates;
    if (folder) {
        candidates.emplace_back(kFolderIcon);
    } else if (auto type = type_of(name)) {
        std::string icon = *type;
        // "application/pdf" is tried as "application-pdf", then under its generic icon if it has
        // one, then as "application-x-generic".
        std::replace(icon.begin(), icon.end(), '/', '-');
        candidates.push_back(std::move(icon));
        if (auto it = m_generic_icons.find(*type); it != m_generic_icons.end()) candidates.push_back(it->second);
        candidates.push_back(type->substr(0, type->find('/')) + "-x-generic");
    }
    if (!folder) candidates.emplace_back(kUnknownTypeIcon);

    for (const auto& candidate : candidates) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (auto it = m_icons.find(candidate); it != m_icons.end()) {
                // An empty entry is a remembered miss; the next candidate is tried without
                // searching the disk again.
                if (it->second) return it->second;
                continue;
            }
        }
        // Runs without the lock so that slow disk reads do not hold up other lookups. Two threads
        // may load the same icon; the later result then replaces the earlier.
        auto image = load_icon(candidate);
        std::lock_guard<std::mutex> guard(m_lock);
        m_icons.insert_or_assign(candidate, image);
        if (image) return image;
    }
    return std::nullopt;
}

// Themes keep pictures in "<size>x<size>/<context>/<name>.png" (or "<context>/<size>x<size>/");
// the large size first, else the nearest larger one, else any.
std::optional<IconImage> IconTheme::load_icon(const std::string& icon_name) const {
    static constexpr int kSizes[] = {kLargeIconSize, 48, 64, 96, 128, 256, 24, 22, 16};
    for (const auto& theme : m_themes) {
        // Theme comes before size and size before data folder: a 16 pixel picture of the first
        // theme beats a 32 pixel one of the second.
        for (int size : kSizes) {
            std::string size_folder = std::to_string(size) + "x" + std::to_string(size);
            for (const auto& data : m_data_folders) {
                std::string base = data + "/icons/" + theme;
                if (!is_folder(base)) continue;
                std::vector<std::string> files;
                for (const auto& context : subfolders(base + "/" + size_folder))
                    files.push_back(base + "/" + size_folder + "/" + context + "/" + icon_name + ".png");
                for (const auto& context : subfolders(base))
                    files.push_back(base + "/" + context + "/" + size_folder + "/" + icon_name + ".png");
                for (const auto& file : files) {
                    int width = 0, height = 0, channels = 0;
                    // Also serves as the test for existence, as it returns null for a missing
                    // file. The 4 asks for RGBA whatever the file holds, which is why channels is
                    // not used.
                    unsigned char* pixels = stbi_load(file.c_str(), &width, &height, &channels, 4);
                    if (!pixels) continue;
                    IconImage image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
                    // Widened before multiplying so that large sizes do not overflow int; a 32x32
                    // picture takes 4096 bytes.
                    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
                    stbi_image_free(pixels);
                    return image;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace orvik::platform::posix
