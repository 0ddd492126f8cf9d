#include "bridge/tasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace orvik::bridge {
namespace {

// The processors this process may run on: more workers than that only take turns (and, opening
// files, wait on each other in the kernel).
size_t hardware_threads() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<size_t>(CPU_COUNT(&allowed));
#endif
    return std::max<size_t>(1, std::thread::hardware_concurrency());
}

// A pool whose threads start as work comes, up to its limit, and then stay for later work. The
// program's start makes none of them: under Wine each new thread costs milliseconds, and the
// pools' 40-odd threads made up a third of the time to a served interface.
class GrowingPool {
public:
    explicit GrowingPool(size_t limit) : m_limit(std::max<size_t>(1, limit)) {}
    ~GrowingPool() {
        stop();
        join();
    }
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    void post(std::function<void()> work) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopped) return;
        m_queue.push_back(std::move(work));
        // A waiting thread takes one item each; more items than waiting threads need new ones.
        if (m_waiting < m_queue.size() && m_threads.size() < m_limit) m_threads.emplace_back([this] { serve(); });
        m_wake.notify_one();
    }
    // Threads end after the item they are running; queued work is dropped.
    void stop() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopped = true;
        m_queue.clear();
        m_wake.notify_all();
    }
    void join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            threads.swap(m_threads);
        }
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
    }

private:
    void serve() {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            ++m_waiting;
            m_wake.wait(guard, [this] { return m_stopped || !m_queue.empty(); });
            --m_waiting;
            if (m_stopped) return;
            auto work = std::move(m_queue.front());
            m_queue.pop_front();
            guard.unlock();
            work();
            work = nullptr;  // what it holds goes before the thread waits again
            guard.lock();
        }
    }

    const size_t m_limit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    size_t m_waiting = 0;
    bool m_stopped = false;
};

}  // namespace

struct Pools::Impl {
    GrowingPool tasks{2};
    // Blocking work sleeps on disks and child processes; many may wait at once.
    GrowingPool blocking{32};
    size_t parallel_threads = hardware_threads();
    GrowingPool parallel{hardware_threads()};
    std::atomic<uint64_t> next_task_id{1};
};

Pools::Pools() : m_impl(std::make_unique<Impl>()) {}

Pools::~Pools() {
    m_impl->tasks.stop();
    m_impl->blocking.stop();
    m_impl->parallel.stop();
    m_impl->tasks.join();
    m_impl->blocking.join();
    m_impl->parallel.join();
}

void Pools::spawn_task(std::function<void()> task) { m_impl->tasks.post(std::move(task)); }

void Pools::run_blocking(std::function<void()> work, std::function<void(std::string)> done) {
    uint64_t id = m_impl->next_task_id.fetch_add(1);
    m_impl->blocking.post([id, work = std::move(work), done = std::move(done), this]() mutable {
        std::string failure;
        try {
            work();
        } catch (const std::exception& error) {
            failure = "task " + std::to_string(id) + " panicked with message \"" + error.what() + "\"";
        } catch (...) {
            failure = "task " + std::to_string(id) + " panicked";
        }
        // Hand the reply back to the task pool so blocking threads stay free for work.
        m_impl->tasks.post([done = std::move(done), failure = std::move(failure)]() { done(failure); });
    });
}

void Pools::parallel_for(size_t count, const std::function<void(size_t)>& body) {
    if (count == 0) return;
    // Shared with helpers that may start after the loop is over: they find nothing to claim
    // and leave, so the caller waits only for claimed items, never for idle helpers.
    struct Loop {
        std::function<void(size_t)> body;
        size_t count;
        std::atomic<size_t> next{0};
        size_t finished = 0;
        std::exception_ptr first_error;
        std::mutex lock;
        std::condition_variable all_done;
    };
    auto loop = std::make_shared<Loop>();
    loop->body = body;
    loop->count = count;
    auto drain = [](Loop& state) {
        for (size_t i = state.next.fetch_add(1); i < state.count; i = state.next.fetch_add(1)) {
            std::exception_ptr error;
            try {
                state.body(i);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> guard(state.lock);
            if (error && !state.first_error) state.first_error = error;
            if (++state.finished == state.count) state.all_done.notify_all();
        }
    };
    size_t helpers = std::min(count, m_impl->parallel_threads) - 1;
    for (size_t h = 0; h < helpers; ++h) m_impl->parallel.post([loop, drain]() { drain(*loop); });
    drain(*loop);
    std::unique_lock<std::mutex> guard(loop->lock);
    loop->all_done.wait(guard, [&]() { return loop->finished == loop->count; });
    if (loop->first_error) std::rethrow_exception(loop->first_error);
}

size_t Pools::parallelism() const { return m_impl->parallel_threads; }

}  // namespace orvik::bridge
