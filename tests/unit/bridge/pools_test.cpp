#include "bridge/tasks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace orvik::bridge {
namespace {

size_t thread_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits until `size` callers have arrived; false when that took longer than a few seconds.
class Meeting {
public:
    explicit Meeting(size_t size) : m_size(size) {}
    bool arrive() {
        std::unique_lock<std::mutex> guard(m_lock);
        if (++m_arrived == m_size) m_all.notify_all();
        return m_all.wait_for(guard, std::chrono::seconds(5), [this] { return m_arrived >= m_size; });
    }

private:
    size_t m_size, m_arrived = 0;
    std::mutex m_lock;
    std::condition_variable m_all;
};

// A start makes no pool thread; work that comes one at a time reuses the threads it made.
TEST(Pools, ThreadsStartWithWorkAndAreKeptForMore) {
    size_t before = thread_count();
    Pools pools;
    EXPECT_LE(thread_count(), before);
    for (int i = 0; i < 20; ++i) {
        std::promise<void> done;
        pools.spawn_task([&done] { done.set_value(); });
        done.get_future().wait();
        std::promise<std::string> replied;
        pools.run_blocking([] {}, [&replied](std::string failure) { replied.set_value(failure); });
        EXPECT_EQ(replied.get_future().get(), "");
    }
    // One blocking thread and one or two of the task pool's (the reply runs there); an item
    // that arrives while the last one's thread is still on its way back to idle starts another,
    // which a loaded machine makes likely now and then. Far fewer than one per item either way.
    EXPECT_LE(thread_count(), before + 8);
}

// Each pool still runs as many items at once as its limit: items that wait for each other meet.
TEST(Pools, RunAsManyAtOnceAsTheirLimit) {
    Pools pools;
    constexpr size_t kBlocking = 32;
    Meeting blocking_meeting(kBlocking);
    std::atomic<size_t> met{0}, replies{0};
    for (size_t i = 0; i < kBlocking; ++i)
        pools.run_blocking([&] { met += blocking_meeting.arrive(); }, [&](std::string) { ++replies; });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (replies < kBlocking && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(met.load(), kBlocking);

    Meeting parallel_meeting(pools.parallelism());
    std::atomic<size_t> parallel_met{0};
    pools.parallel_for(pools.parallelism(), [&](size_t) { parallel_met += parallel_meeting.arrive(); });
    EXPECT_EQ(parallel_met.load(), pools.parallelism());
}

}  // namespace
}  // namespace orvik::bridge
