#include <stdexcept>

#include "platform/platform.h"
#include "platform/posix/services_posix.h"

namespace orvik::platform {
namespace posix {

MachineServices::MachineServices(std::unique_ptr<Machine> machine, Clock& clock)
    : m_machine(std::move(machine)),
      m_env(*m_machine),
      m_fs(*m_machine),
      m_registry(*m_machine),
      m_runner(*m_machine, m_fs, m_registry, clock),
      m_volumes(*m_machine),
      m_shell(*m_machine, m_fs, clock),
      m_http(*m_machine),
      m_services(*m_machine, m_registry),
      m_platform{m_env, m_fs, m_registry, m_runner, m_sampler, clock, m_volumes, m_shell, m_http, m_services} {}

namespace {

// The running program's services: the machine of ORVIK_MACHINE (or the default one) and the
// system clock.
class ProgramServices final : public PlatformServices {
public:
    explicit ProgramServices(std::unique_ptr<Machine> machine) : m_services(std::move(machine), m_clock) {}
    Platform& platform() override { return m_services.platform(); }

private:
    SystemClock m_clock;
    MachineServices m_services;
};

}  // namespace
}  // namespace posix

std::unique_ptr<PlatformServices> make_platform() {
    std::string folder = posix::Machine::default_folder();
    auto machine = posix::Machine::open(folder);
    if (!machine.ok()) throw std::runtime_error("cannot open the machine at " + folder + ": " + machine.error().text());
    return std::make_unique<posix::ProgramServices>(std::move(*machine));
}

}  // namespace orvik::platform
