#include <vector>

#include "platform/services.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {
namespace {

class ScHandle {
public:
    explicit ScHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ScHandle() {
        if (m_handle) CloseServiceHandle(m_handle);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return m_handle; }

private:
    SC_HANDLE m_handle;
};

class Win32ServiceManager final : public ServiceManager {
public:
    // A service counts as running in every state but stopped (pending states included), as the
    // manager's own list of active services has it.
    Result<std::vector<ServiceStatus>> list() override {
        ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
        if (!manager.get()) return last_error("OpenSCManagerW");
        std::vector<ServiceStatus> services;
        std::vector<BYTE> buffer(64 * 1024);
        DWORD resume = 0;
        for (;;) {
            DWORD needed = 0, count = 0;
            BOOL done = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                              buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                                              &resume, nullptr);
            DWORD error = done ? ERROR_SUCCESS : GetLastError();
            if (!done && error != ERROR_MORE_DATA) return Error::from_win32("EnumServicesStatusExW", error);
            auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
                services.push_back({narrow(entries[i].lpServiceName),
                                    entries[i].ServiceStatusProcess.dwCurrentState != SERVICE_STOPPED});
            if (done) break;
            // More to come from `resume`; make room when not even one entry fitted.
            if (count == 0) buffer.resize(needed > buffer.size() ? needed : buffer.size() * 2);
        }
        return services;
    }
};

}  // namespace

std::unique_ptr<ServiceManager> make_service_manager() { return std::make_unique<Win32ServiceManager>(); }

}  // namespace orvik::platform::win32
