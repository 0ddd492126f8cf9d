// The arguments of every command as a page (or any local program, through the serve host) may
// send them: the first byte picks the command, the rest is the JSON text of its arguments.
#include <cstdint>
#include <string_view>

#include "app/app.h"
#include "app/command_registration.h"
#include "bridge/commands.h"
#include "support/fakes.h"
#include "unit/app_support/memory_platform.h"
#include "util/json.h"

namespace {

struct Harness {
    orvik::testing::MemoryPlatform machine;
    orvik::testing::RecordingHost host;
    orvik::app::AppState state;
    orvik::bridge::Pools pools;
    orvik::app::App app{machine.platform, host, state, pools};
    orvik::bridge::CommandTable table = orvik::app::make_command_table();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness();
    if (size == 0) return 0;
    const auto& commands = orvik::bridge::command_names();
    std::string_view name = commands[data[0] % commands.size()].name;
    auto args = orvik::parse_json_keeping_duplicates(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!args) return 0;
    harness->table.check_arguments(harness->app, name, *args);
    return 0;
}
