#include "bridge/tasks.h"

#include <algorithm>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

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

}  // namespace

struct Pools::Impl {
    asio::thread_pool tasks{2};
    // Blocking work sleeps on disks and child processes; many may wait at once.
    asio::thread_pool blocking{32};
    size_t parallel_threads = hardware_threads();
    asio::thread_pool parallel{hardware_threads()};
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

void Pools::spawn_task(std::function<void()> task) { asio::post(m_impl->tasks, std::move(task)); }

void Pools::run_blocking(std::function<void()> work, std::function<void(std::string)> done) {
    uint64_t id = m_impl->next_task_id.fetch_add(1);
    asio::post(m_impl->blocking, [id, work = std::move(work), done = std::move(done), this]() mutable {
        std::string failure;
        try {
            work();
        } catch (const std::exception& error) {
            failure = "task " + std::to_string(id) + " panicked with message \"" + error.what() + "\"";
        } catch (...) {
            failure = "task " + std::to_string(id) + " panicked";
        }
        // Hand the reply back to the task pool so blocking threads stay free for work.
        asio::post(m_impl->tasks, [done = std::move(done), failure = std::move(failure)]() { done(failure); });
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
    for (size_t h = 0; h < helpers; ++h) asio::post(m_impl->parallel, [loop, drain]() { drain(*loop); });
    drain(*loop);
    std::unique_lock<std::mutex> guard(loop->lock);
    loop->all_done.wait(guard, [&]() { return loop->finished == loop->count; });
    if (loop->first_error) std::rethrow_exception(loop->first_error);
}

size_t Pools::parallelism() const { return m_impl->parallel_threads; }

}  // namespace orvik::bridge
