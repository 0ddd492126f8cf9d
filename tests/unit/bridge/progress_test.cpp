#include "bridge/progress.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace orvik::bridge {
namespace {

using namespace std::chrono_literals;

TEST(ProgressEmitter, ThrottlesUnforcedSendsTo80ms) {
    testing::FakeClock clock;
    testing::RecordingHost host;
    ProgressEmitter emitter(host, "scan-progress", clock);
    for (int i = 0; i < 10; ++i) {
        emitter.emit_progress(SortedJson{{"i", i}}, false);
        clock.advance(10ms);
    }
    auto events = host.events();
    ASSERT_EQ(events.size(), 2u);  // the first, and the ninth at 80 ms
    EXPECT_EQ(events[0].payload, "{\"i\":0}");
    EXPECT_EQ(events[1].payload, "{\"i\":8}");
}

TEST(ProgressEmitter, ForcedAlwaysGoesOutAndRestartsTheWindow) {
    testing::FakeClock clock;
    testing::RecordingHost host;
    ProgressEmitter emitter(host, "clean-progress", clock);
    emitter.emit_progress(SortedJson{{"n", 1}}, false);
    clock.advance(1ms);
    emitter.emit_progress(SortedJson{{"n", 2}}, true);
    clock.advance(79ms);
    emitter.emit_progress(SortedJson{{"n", 3}}, false);
    EXPECT_EQ(host.events().size(), 2u);
}

TEST(ProgressEmitter, PayloadKeysSortedAndNonFinitePercentNull) {
    testing::FakeClock clock;
    testing::RecordingHost host;
    ProgressEmitter emitter(host, "mig-progress", clock);
    SortedJson payload;
    payload["source"] = "C:\\x";
    payload["percent"] = percent_value(std::nan(""));
    payload["file"] = "";
    emitter.emit_progress(payload, true);
    EXPECT_EQ(host.events().at(0).payload, "{\"file\":\"\",\"percent\":null,\"source\":\"C:\\\\x\"}");
}

}  // namespace
}  // namespace orvik::bridge
