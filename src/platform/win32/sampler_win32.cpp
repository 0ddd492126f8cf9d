#include "platform/win32/win32_util.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <map>

#include "platform/sampler.h"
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
        // Several rows (filter drivers, for one) can share an alias: their counters add up.
        std::map<std::string, NetworkCounters> by_name;
        std::vector<std::string> order;
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const MIB_IF_ROW2& row = table->Table[i];
            if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
            // Only interfaces with a link: a speed, a connection and a hardware address.
            if (row.TransmitLinkSpeed == 0 && row.ReceiveLinkSpeed == 0) continue;
            if (row.MediaConnectState == MediaConnectStateDisconnected) continue;
            if (row.PhysicalAddressLength == 0) continue;
            std::string name = narrow(row.Alias);
            auto [it, inserted] = by_name.try_emplace(name);
            if (inserted) {
                it->second.name = name;
                order.push_back(name);
            }
            it->second.received += row.InOctets;
            it->second.transmitted += row.OutOctets;
        }
        FreeMibTable(table);
        std::vector<NetworkCounters> counters;
        for (const auto& name : order) counters.push_back(by_name[name]);
        return counters;
    }
};

}  // namespace

std::unique_ptr<Sampler> make_sampler() { return std::make_unique<Win32Sampler>(); }

}  // namespace orvik::platform::win32
