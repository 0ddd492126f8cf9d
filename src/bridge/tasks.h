// The pools commands run on: a small task pool, a larger blocking pool for file, registry and
// process work, and a data-parallel pool sized to the processor for hashing and evaluation.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace orvik::bridge {

class Pools {
public:
    Pools();
    ~Pools();
    Pools(const Pools&) = delete;
    Pools& operator=(const Pools&) = delete;

    // Starts a task; nothing waits for it.
    void spawn_task(std::function<void()> task);
    // Runs `work` on the blocking pool, then `done` with its outcome: an empty text on success,
    // else the description of the abnormal end ("task 7 panicked with message \"...\"").
    void run_blocking(std::function<void()> work, std::function<void(std::string failure)> done);

    // Calls body(i) for i in [0, count) on the data-parallel pool with dynamic scheduling and
    // returns when all are done. The calling thread takes part, so nesting cannot deadlock.
    void parallel_for(size_t count, const std::function<void(size_t)>& body);
    size_t parallelism() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orvik::bridge
