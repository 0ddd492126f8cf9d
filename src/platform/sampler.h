// Processor, memory and network counters of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvik::platform {

struct CpuTimes {
    uint64_t idle = 0;   // in any unit, the same for both
    uint64_t total = 0;
};

struct MemoryStatus {
    uint64_t total = 0;      // bytes of physical memory
    uint64_t available = 0;
};

struct NetworkCounters {
    std::string name;
    uint64_t received = 0;     // bytes since the interface came up
    uint64_t transmitted = 0;
};

struct ProcessorInfo {
    std::string brand;           // the processor's brand text, trimmed; "" when it offers none
    uint32_t logical_count = 0;  // logical processors of this process's group
};

class Sampler {
public:
    virtual ~Sampler() = default;
    virtual CpuTimes cpu_times() = 0;
    virtual MemoryStatus memory() = 0;
    // One row per adapter that has a link (speed, connection, hardware address); an adapter's
    // filter rows are not repeated.
    virtual std::vector<NetworkCounters> network() = 0;
    virtual ProcessorInfo processor() { return {}; }
    // Milliseconds since the system started.
    virtual uint64_t uptime_ms() { return 0; }
};

// Load in percent between two readings; 0 when no time passed.
float cpu_load_percent(const CpuTimes& before, const CpuTimes& after);

}  // namespace orvik::platform
