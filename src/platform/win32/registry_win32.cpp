#include "platform/registry.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {
namespace {

HKEY root_key(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::Users: return HKEY_USERS;
    case RegRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    }
    return HKEY_CURRENT_USER;
}

REGSAM view_flag(RegView view) { return view == RegView::Wow64_32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

class UniqueKey {
public:
    UniqueKey() = default;
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    ~UniqueKey() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY get() const { return m_key; }
    HKEY* out() { return &m_key; }

private:
    HKEY m_key = nullptr;
};

Status open_key(UniqueKey& key, RegRoot root, std::string_view path, REGSAM access, RegView view) {
    LSTATUS status = RegOpenKeyExW(root_key(root), wide(path).c_str(), 0, access | view_flag(view), key.out());
    if (status != ERROR_SUCCESS) return Error::from_win32("RegOpenKeyExW", status);
    return {};
}

Status create(UniqueKey& key, RegRoot root, std::string_view path, RegView view) {
    LSTATUS status = RegCreateKeyExW(root_key(root), wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_WRITE | view_flag(view), nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) return Error::from_win32("RegCreateKeyExW", status);
    return {};
}

std::string bytes_of(const std::vector<BYTE>& data, DWORD size) {
    return std::string(reinterpret_cast<const char*>(data.data()), size);
}

class Win32Registry final : public Registry {
public:
    bool key_exists(RegRoot root, std::string_view key, RegView view) override {
        UniqueKey handle;
        return open_key(handle, root, key, KEY_READ, view).ok();
    }

    Result<std::vector<std::string>> subkeys(RegRoot root, std::string_view key, RegView view) override {
        UniqueKey handle;
        TRY_STATUS(open_key(handle, root, key, KEY_READ, view));
        std::vector<std::string> names;
        std::vector<wchar_t> name(256);
        for (DWORD index = 0;; ++index) {
            DWORD length = static_cast<DWORD>(name.size());
            LSTATUS status = RegEnumKeyExW(handle.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status == ERROR_MORE_DATA) {
                name.resize(name.size() * 2);
                --index;
                continue;
            }
            if (status != ERROR_SUCCESS) return Error::from_win32("RegEnumKeyExW", status);
            names.push_back(narrow(std::wstring_view(name.data(), length)));
        }
        return names;
    }

    Result<std::vector<RegValue>> values(RegRoot root, std::string_view key, RegView view) override {
        UniqueKey handle;
        TRY_STATUS(open_key(handle, root, key, KEY_READ, view));
        DWORD max_name = 0, max_data = 0;
        LSTATUS status = RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &max_name, &max_data, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return Error::from_win32("RegQueryInfoKeyW", status);
        std::vector<wchar_t> name(max_name + 2);
        std::vector<BYTE> data(max_data + 2);
        std::vector<RegValue> values;
        for (DWORD index = 0;;) {
            DWORD name_length = static_cast<DWORD>(name.size());
            DWORD data_size = static_cast<DWORD>(data.size());
            DWORD type = 0;
            status = RegEnumValueW(handle.get(), index, name.data(), &name_length, nullptr, &type, data.data(),
                                   &data_size);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status == ERROR_MORE_DATA) {
                // A value grew since the key was measured.
                name.resize(name.size() * 2 + 256);
                data.resize(data.size() * 2 + 4096);
                continue;
            }
            if (status != ERROR_SUCCESS) return Error::from_win32("RegEnumValueW", status);
            values.push_back(
                {narrow(std::wstring_view(name.data(), name_length)), static_cast<RegType>(type), bytes_of(data, data_size)});
            ++index;
        }
        return values;
    }

    Result<RegValue> value(RegRoot root, std::string_view key, std::string_view name, RegView view) override {
        UniqueKey handle;
        TRY_STATUS(open_key(handle, root, key, KEY_QUERY_VALUE, view));
        std::wstring wide_name = wide(name);
        std::vector<BYTE> data(256);
        for (;;) {
            DWORD type = 0;
            DWORD size = static_cast<DWORD>(data.size());
            LSTATUS status = RegQueryValueExW(handle.get(), wide_name.c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_MORE_DATA) {
                data.resize(size > data.size() ? size : data.size() * 2);
                continue;
            }
            if (status != ERROR_SUCCESS) return Error::from_win32("RegQueryValueExW", status);
            return RegValue{std::string(name), static_cast<RegType>(type), bytes_of(data, size)};
        }
    }

    Status create_key(RegRoot root, std::string_view key, RegView view) override {
        UniqueKey handle;
        return create(handle, root, key, view);
    }

    Status set_value(RegRoot root, std::string_view key, const RegValue& value, RegView view) override {
        UniqueKey handle;
        TRY_STATUS(create(handle, root, key, view));
        LSTATUS status = RegSetValueExW(handle.get(), wide(value.name).c_str(), 0, static_cast<DWORD>(value.type),
                                        reinterpret_cast<const BYTE*>(value.data.data()),
                                        static_cast<DWORD>(value.data.size()));
        if (status != ERROR_SUCCESS) return Error::from_win32("RegSetValueExW", status);
        return {};
    }

    Status delete_value(RegRoot root, std::string_view key, std::string_view name, RegView view) override {
        UniqueKey handle;
        TRY_STATUS(open_key(handle, root, key, KEY_SET_VALUE, view));
        LSTATUS status = RegDeleteValueW(handle.get(), wide(name).c_str());
        if (status != ERROR_SUCCESS) return Error::from_win32("RegDeleteValueW", status);
        return {};
    }

    Status delete_tree(RegRoot root, std::string_view key, RegView view) override {
        // A root key names a whole hive: never emptied through here.
        if (key.find_first_not_of('\\') == std::string_view::npos)
            return Error::from_win32("delete_tree", ERROR_INVALID_PARAMETER);
        {
            // Empty the key first, then delete the key itself in the same view.
            UniqueKey handle;
            TRY_STATUS(open_key(handle, root, key, KEY_READ | KEY_WRITE | DELETE, view));
            LSTATUS status = RegDeleteTreeW(handle.get(), nullptr);
            if (status != ERROR_SUCCESS) return Error::from_win32("RegDeleteTreeW", status);
        }
        LSTATUS status = RegDeleteKeyExW(root_key(root), wide(key).c_str(), view_flag(view), 0);
        if (status != ERROR_SUCCESS) return Error::from_win32("RegDeleteKeyExW", status);
        return {};
    }
};

}  // namespace

std::unique_ptr<Registry> make_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace orvik::platform::win32
