#include "platform/win32/win32_util.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cpuid.h>

#include <cstring>
#include <set>

#include "platform/sampler.h"
#include "util/text.h"
#include "platform/win32/services_win32.h"

namespace orvik::platform::win32 {
namespace {

uint64_t ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

class Win32Sampler final : public Sampler {
public:
    CpuTimes cpu_times() override {
        FILETIME idle, kernel, user;
        if (!GetSystemTimes(&idle, &kernel, &user)) return {};
        // Kernel time includes the idle time.
        return {ticks(idle), ticks(kernel) + ticks(user)};
    }

    MemoryStatus memory() override {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        if (!GlobalMemoryStatusEx(&status)) return {};
        return {status.ullTotalPhys, status.ullAvailPhys};
    }

    std::vector<NetworkCounters> network() override {
        MIB_IF_TABLE2* table = nullptr;
        if (GetIfTable2(&table) != NO_ERROR || !table) return {};
        // Each adapter also appears once per filter driver bound to it ("Ethernet-QoS Packet
        // Scheduler-0000"), with the adapter's own counters: only the adapter's row counts.
        std::vector<NetworkCounters> counters;
        std::set<std::string> seen;
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const MIB_IF_ROW2& row = table->Table[i];
            if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
            if (row.InterfaceAndOperStatusFlags.FilterInterface) continue;
            // Only interfaces with a link: a speed, a connection and a hardware address.
            if (row.TransmitLinkSpeed == 0 && row.ReceiveLinkSpeed == 0) continue;
            if (row.MediaConnectState == MediaConnectStateDisconnected) continue;
            if (row.PhysicalAddressLength == 0) continue;
            std::string name = narrow(row.Alias);
            if (!seen.insert(name).second) continue;
            counters.push_back(NetworkCounters{name, row.InOctets, row.OutOctets});
        }
        FreeMibTable(table);
        return counters;
    }

    ProcessorInfo processor() override {
        ProcessorInfo info;
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        info.logical_count = system.dwNumberOfProcessors;
        unsigned int regs[4] = {};
        if (__get_cpuid(0x80000000u, &regs[0], &regs[1], &regs[2], &regs[3]) && regs[0] >= 0x80000004u) {
            char brand[49] = {};
            for (unsigned int leaf = 0; leaf < 3; ++leaf) {
                __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
                std::memcpy(brand + leaf * 16, regs, 16);
            }
            std::string text(brand, strnlen(brand, 48));
            if (text::sanitize_utf8(text) == text) {  // bytes that are not UTF-8 give no brand
                size_t first = text.find_first_not_of(" \t\r\n");
                size_t last = text.find_last_not_of(" \t\r\n");
                info.brand = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
            }
        }
        return info;
    }

    uint64_t uptime_ms() override { return GetTickCount64(); }
};

}  // namespace

std::unique_ptr<Sampler> make_sampler() { return std::make_unique<Win32Sampler>(); }

}  // namespace orvik::platform::win32
