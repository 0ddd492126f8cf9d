// A thread with a stack size of our choosing (std::thread cannot set one).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace orvik::host {

// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and waits for it.
// False when the thread cannot be created (`work` did not run).
bool run_on_thread_with_stack(const std::string& name, size_t stack_bytes, const std::function<void()>& work);

}  // namespace orvik::host
