#include "platform/env.h"

#include <array>
#include <utility>

#include "util/text.h"

namespace orvik::platform {
namespace {

constexpr std::array<std::pair<KnownFolder, std::string_view>, 34> kNames{{
    {KnownFolder::Profile, "Profile"},
    {KnownFolder::Desktop, "Desktop"},
    {KnownFolder::Documents, "Documents"},
    {KnownFolder::Downloads, "Downloads"},
    {KnownFolder::Pictures, "Pictures"},
    {KnownFolder::Videos, "Videos"},
    {KnownFolder::Music, "Music"},
    {KnownFolder::RoamingAppData, "RoamingAppData"},
    {KnownFolder::LocalAppData, "LocalAppData"},
    {KnownFolder::LocalAppDataLow, "LocalAppDataLow"},
    {KnownFolder::ProgramData, "ProgramData"},
    {KnownFolder::ProgramFiles, "ProgramFiles"},
    {KnownFolder::ProgramFilesX86, "ProgramFilesX86"},
    {KnownFolder::ProgramFilesCommon, "ProgramFilesCommon"},
    {KnownFolder::Windows, "Windows"},
    {KnownFolder::System, "System"},
    {KnownFolder::SystemX86, "SystemX86"},
    {KnownFolder::Public, "Public"},
    {KnownFolder::PublicDesktop, "PublicDesktop"},
    {KnownFolder::StartMenu, "StartMenu"},
    {KnownFolder::CommonStartMenu, "CommonStartMenu"},
    {KnownFolder::Startup, "Startup"},
    {KnownFolder::CommonStartup, "CommonStartup"},
    {KnownFolder::Programs, "Programs"},
    {KnownFolder::CommonPrograms, "CommonPrograms"},
    {KnownFolder::Recent, "Recent"},
    {KnownFolder::SendTo, "SendTo"},
    {KnownFolder::Templates, "Templates"},
    {KnownFolder::Favorites, "Favorites"},
    {KnownFolder::Cookies, "Cookies"},
    {KnownFolder::History, "History"},
    {KnownFolder::InternetCache, "InternetCache"},
    {KnownFolder::Fonts, "Fonts"},
    {KnownFolder::SkyDrive, "SkyDrive"},
}};

}  // namespace

std::string_view known_folder_name(KnownFolder folder) {
    for (const auto& [id, name] : kNames)
        if (id == folder) return name;
    return {};
}

std::optional<KnownFolder> known_folder_from_name(std::string_view name) {
    for (const auto& [id, known] : kNames)
        if (text::iequals_ascii(known, name)) return id;
    return std::nullopt;
}

}  // namespace orvik::platform
