// Window work from any thread, done on a desktop host's main thread and waited for.
#pragma once

#include <functional>
#include <future>
#include <memory>

namespace orvik::host {

// Runs `f` on the main thread and gives its result: at once when already there; through
// `post` (which queues work for the main thread) otherwise. Once the loop has ended nobody
// would run it, so a late caller gets a default result and nothing done.
template <typename F>
auto call_on_main(bool on_main, bool loop_done, const std::function<void(std::function<void()>)>& post, F f)
    -> decltype(f()) {
    using R = decltype(f());
    if (on_main) return f();
    if (loop_done) return R();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future.get();
}

}  // namespace orvik::host
