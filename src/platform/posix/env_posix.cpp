#include "platform/posix/services_posix.h"

#include <algorithm>
#include <cstring>

#include "util/text.h"
#include "util/winpath.h"

namespace orvik::platform::posix {
namespace {

// A text member of machine.json, or "".
std::string config_text(const Json& config, const char* key) {
    auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class ImageReader final : public FileReader {
public:
    explicit ImageReader(std::shared_ptr<const std::string> bytes) : m_bytes(std::move(bytes)) {}
    Result<size_t> read(void* buffer, size_t size) override {
        size_t n = std::min(size, m_bytes->size() - m_at);
        std::memcpy(buffer, m_bytes->data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::shared_ptr<const std::string> m_bytes;
    size_t m_at = 0;
};

}  // namespace

std::optional<SessionUser> PosixEnv::session_user() {
    Json config = m_machine.config();
    std::string account = config_text(config, "session_user");
    if (account.empty()) return std::nullopt;
    std::string own = get("USERNAME").value_or(user_name());
    if (auto domain = get("USERDOMAIN"); domain && !domain->empty()) own = *domain + "\\" + own;
    SessionUser user;
    user.account = account;
    user.other_account = text::unicode_lower(account) != text::unicode_lower(own);
    user.sid = config_text(config, "session_user_sid");
    if (auto admin = config.find("session_user_admin"); user.other_account && admin != config.end() && admin->is_boolean())
        user.administrator = admin->get<bool>();
    return user;
}

Result<std::unique_ptr<FileReader>> PosixEnv::open_own_image() {
    std::lock_guard<std::mutex> guard(m_image_lock);
    if (!m_image) {
        std::string exe = exe_path();
        if (exe.empty()) return Error::from_code(ErrorCode::NotFound, "exe_path");
        auto host = TRY(m_machine.to_host(exe));
        m_image = std::make_shared<const std::string>(TRY(read_host_file(host)));
    }
    return std::unique_ptr<FileReader>(new ImageReader(m_image));
}

std::optional<std::string> PosixEnv::get(std::string_view name) {
    std::optional<std::string> found;
    m_machine.read_config([&](const Json& config) {
        auto env = config.find("env");
        if (env == config.end() || !env->is_object()) return;
        // Windows environment names are case-insensitive.
        for (auto& [key, value] : env->items())
            if (text::iequals_ascii(key, name) && value.is_string()) {
                found = value.get<std::string>();
                return;
            }
    });
    return found;
}

std::optional<std::string> PosixEnv::known_folder(KnownFolder folder) {
    std::optional<std::string> found;
    m_machine.read_config([&](const Json& config) {
        auto known = config.find("known_folders");
        if (known == config.end() || !known->is_object()) return;
        auto it = known->find(std::string(known_folder_name(folder)));
        if (it != known->end() && it->is_string() && !it->get<std::string>().empty()) found = it->get<std::string>();
    });
    return found;
}

std::string PosixEnv::temp_dir() {
    for (const char* name : {"TEMP", "TMP", "USERPROFILE"}) {
        auto value = get(name);
        if (value && winpath::is_absolute(*value)) return winpath::normalize(*value);
    }
    auto windows = get("SystemRoot");
    return winpath::join(windows && winpath::is_absolute(*windows) ? *windows : "C:\\Windows", "Temp");
}

std::string PosixEnv::exe_path() { return config_text(m_machine.config(), "exe_path"); }

std::string PosixEnv::computer_name() {
    std::string name = config_text(m_machine.config(), "computer_name");
    if (name.empty()) name = get("COMPUTERNAME").value_or("");
    return name;
}

std::string PosixEnv::user_name() {
    std::string name = config_text(m_machine.config(), "user_name");
    if (name.empty()) name = get("USERNAME").value_or("");
    return name;
}

uint16_t PosixEnv::user_ui_language() {
    Json config = m_machine.config();
    auto it = config.find("ui_language");
    if (it != config.end() && it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() <= 0xFFFF)
        return static_cast<uint16_t>(it->get<uint64_t>());
    return 1033;
}

std::string PosixEnv::resolve_indirect_string(std::string_view text) {
    if (text.empty() || text[0] != '@') return std::string(text);
    Json config = m_machine.config();
    auto table = config.find("indirect_strings");
    if (table == config.end() || !table->is_object()) return {};
    if (auto it = table->find(std::string(text)); it != table->end() && it->is_string()) return it->get<std::string>();
    for (auto& [key, value] : table->items())
        if (text::iequals_ascii(key, text) && value.is_string()) return value.get<std::string>();
    return {};
}

}  // namespace orvik::platform::posix
