// Parse of the carried rules file and load-and-detect on a machine, against a plain read of
// the file. Usage: rules_bench [machine folder]  (default: $ORVIK_MACHINE, else parse only)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bridge/tasks.h"
#include "platform/platform.h"
#include "winapp2/detect.h"
#include "winapp2/parser.h"
#include "winapp2/store.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median milliseconds over `runs` calls.
double median_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string read_plain(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvik;
    const std::string file = std::string(ORVIK_SOURCE_DIR) + "/rules/winapp2.ini";
    size_t sink = 0;

    double read = median_ms(30, [&] { sink += read_plain(file).size(); });
    double parse = median_ms(30, [&] { sink += winapp2::parse_winapp2(winapp2::carried_rules_text()).size(); });
    std::printf("carried rules: %zu bytes, %llu rules\n", winapp2::carried_rules_text().size(),
                static_cast<unsigned long long>(winapp2::carried_rule_count()));
    std::printf("plain read of the file     %8.2f ms\n", read);
    std::printf("parse (goal < 15 ms)       %8.2f ms  (%.1fx the read)\n", parse, parse / read);

    const char* machine = argc > 1 ? argv[1] : std::getenv("ORVIK_MACHINE");
    if (!machine || !*machine) {
        std::printf("no machine given: load-and-detect skipped\n");
        return sink == 0;
    }
    setenv("ORVIK_MACHINE", machine, 1);
    auto services = platform::make_platform();
    auto& p = services->platform();

    size_t detected = 0;
    double load_detect = median_ms(10, [&] {
        winapp2::RuleStore store = winapp2::read_rule_store(p);
        detected = 0;
        for (const auto& rule : store.rules) detected += winapp2::is_detected(p, rule);
    });
    winapp2::RuleStore store = winapp2::read_rule_store(p);
    double detect_one = median_ms(10, [&] {
        for (const auto& rule : store.rules) sink += winapp2::is_detected(p, rule);
    });
    bridge::Pools pools;
    double detect_parallel = median_ms(10, [&] { sink += winapp2::detect_rules(p, pools, store.rules).size(); });

    std::printf("machine: %s, %zu of %zu rules detected\n", machine, detected, store.rules.size());
    std::printf("detect, one core           %8.2f ms\n", detect_one);
    std::printf("detect, %2zu threads         %8.2f ms\n", pools.parallelism(), detect_parallel);
    std::printf("load+detect, one core (goal < 100 ms) %8.2f ms  (%.1fx the read)\n", load_detect,
                load_detect / read);
    return sink == 0;
}
