#include "platform/platform.h"
#include "platform/win32/services_win32.h"

namespace orvik::platform {
namespace {

class Win32PlatformServices final : public PlatformServices {
public:
    Win32PlatformServices()
        : m_env(win32::make_env()),
          m_fs(win32::make_file_system()),
          m_registry(win32::make_registry()),
          m_runner(win32::make_process_runner()),
          m_sampler(win32::make_sampler()),
          m_volumes(win32::make_volumes()),
          m_shell(win32::make_shell()),
          m_http(win32::make_http()),
          m_services(win32::make_service_manager()),
          m_platform{*m_env, *m_fs, *m_registry, *m_runner, *m_sampler, m_clock, *m_volumes, *m_shell, *m_http,
                     *m_services} {}

    Platform& platform() override { return m_platform; }

private:
    std::unique_ptr<Env> m_env;
    std::unique_ptr<FileSystem> m_fs;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<ProcessRunner> m_runner;
    std::unique_ptr<Sampler> m_sampler;
    SystemClock m_clock;
    std::unique_ptr<Volumes> m_volumes;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<Http> m_http;
    std::unique_ptr<ServiceManager> m_services;
    Platform m_platform;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform() { return std::make_unique<Win32PlatformServices>(); }

}  // namespace orvik::platform
