// Time, injectable so that throttles and timestamps can be tested.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvik::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point monotonic() = 0;
    virtual int64_t unix_ms() = 0;               // wall clock, milliseconds since the Unix epoch
    virtual int32_t local_offset_minutes() = 0;  // local time minus UTC, now
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
    int64_t unix_ms() override;
    int32_t local_offset_minutes() override;
};

}  // namespace orvik::platform
