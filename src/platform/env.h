// Environment values, known folders and the identity of the user and machine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace orvik::platform {

// The user signed in to this process's session: the desktop's user. A standard user who
// elevated with an administrator's password runs this process as the administrator, so the
// two differ.
struct SessionUser {
    std::string account;          // DOMAIN\name, as the Task Scheduler takes it
    bool other_account = false;   // not this process's own user
    std::string sid;              // "S-1-5-21-...", "" when it cannot be looked up
    // For another account only: whether that user can run a program as administrator (a member
    // of Administrators, whose sign-in holds a limited token linked to the full one); none when
    // it cannot be told.
    std::optional<bool> administrator;
};

// Windows known folders we use; the win32 layer maps each to its KNOWNFOLDERID.
enum class KnownFolder {
    Profile,
    Desktop,
    Documents,
    Downloads,
    Pictures,
    Videos,
    Music,
    RoamingAppData,
    LocalAppData,
    LocalAppDataLow,
    ProgramData,
    ProgramFiles,
    ProgramFilesX86,
    ProgramFilesCommon,
    Windows,
    System,
    SystemX86,
    Public,
    PublicDesktop,
    StartMenu,
    CommonStartMenu,
    Startup,
    CommonStartup,
    Programs,
    CommonPrograms,
    Recent,
    SendTo,
    Templates,
    Favorites,
    Cookies,
    History,
    InternetCache,
    Fonts,
    SkyDrive,
};

std::string_view known_folder_name(KnownFolder folder);  // "Desktop", "RoamingAppData", ...
std::optional<KnownFolder> known_folder_from_name(std::string_view name);

class Env {
public:
    virtual ~Env() = default;

    // An environment value; none when it is not set (an empty value is returned as "").
    virtual std::optional<std::string> get(std::string_view name) = 0;
    // The folder's path, or none when the system does not know it.
    virtual std::optional<std::string> known_folder(KnownFolder folder) = 0;
    virtual std::string temp_dir() = 0;          // GetTempPath, without trailing backslash
    virtual std::string exe_path() = 0;          // this executable, or ""
    virtual std::string computer_name() = 0;
    // The computer's physical DNS host name (the name without its domain), "" when unreadable.
    virtual std::string dns_host_name() { return computer_name(); }
    virtual std::string user_name() = 0;
    virtual uint16_t user_ui_language() = 0;     // GetUserDefaultUILanguage
    // An indirect display text ("@shell32.dll,-123") resolved; other texts unchanged;
    // "" when an indirect text cannot be loaded.
    virtual std::string resolve_indirect_string(std::string_view text) = 0;
    // The signed-in user of this process's session; none when it cannot be told.
    virtual std::optional<SessionUser> session_user() { return std::nullopt; }
    // This program's own file as it was when the program started, read through a handle held
    // since then (no path is looked up again, so a file renamed in its place is never read).
    // Unsupported where no such handle is kept.
    virtual Result<std::unique_ptr<FileReader>> open_own_image() {
        return Error::from_code(ErrorCode::Unsupported, "open_own_image");
    }
};

}  // namespace orvik::platform
