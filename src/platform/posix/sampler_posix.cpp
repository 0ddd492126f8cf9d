// The Linux host's own processor, memory and network figures.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/posix/services_posix.h"
#include "util/text.h"

namespace orvik::platform::posix {

CpuTimes PosixSampler::cpu_times() {
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label;
    if (label != "cpu") return {};
    CpuTimes times;
    uint64_t value = 0;
    // user nice system idle iowait irq softirq steal (guest time is already in user)
    for (int i = 0; i < 8 && (in >> value); ++i) {
        times.total += value;
        if (i == 3 || i == 4) times.idle += value;
    }
    return times;
}

MemoryStatus PosixSampler::memory() {
    std::ifstream in("/proc/meminfo");
    MemoryStatus status;
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemTotal:") status.total = kib * 1024;
        if (key == "MemAvailable:") status.available = kib * 1024;
    }
    return status;
}

std::vector<NetworkCounters> PosixSampler::network() {
    std::ifstream in("/proc/net/dev");
    std::vector<NetworkCounters> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name == "lo") continue;  // the host's loopback traffic is not network use
        std::istringstream fields(line.substr(colon + 1));
        uint64_t f[9] = {};
        for (auto& v : f) fields >> v;
        out.push_back(NetworkCounters{name, f[0], f[8]});
    }
    return out;
}

}  // namespace orvik::platform::posix

namespace orvik::platform::posix {

ProcessorInfo PosixSampler::processor() {
    ProcessorInfo info;
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.logical_count = online > 0 ? static_cast<uint32_t>(online) : 0;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        size_t colon = line.find(':');
        if (colon != std::string::npos) info.brand = std::string(text::trim(std::string_view(line).substr(colon + 1)));
        break;
    }
    return info;
}

uint64_t PosixSampler::uptime_ms() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    if (!(in >> seconds) || seconds < 0) return 0;
    return static_cast<uint64_t>(seconds * 1000.0);
}

}  // namespace orvik::platform::posix
