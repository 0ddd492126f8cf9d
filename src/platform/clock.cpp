#include "platform/clock.h"

#include <ctime>

namespace orvik::platform {

int64_t SystemClock::unix_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int32_t SystemClock::local_offset_minutes() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
#ifdef _WIN32
    localtime_s(&local, &now);
    gmtime_s(&utc, &now);
#else
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
#endif
    utc.tm_isdst = local.tm_isdst;
    return static_cast<int32_t>(std::difftime(std::mktime(&local), std::mktime(&utc)) / 60);
}

}  // namespace orvik::platform
