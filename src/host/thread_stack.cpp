#include "host/thread_stack.h"

#include <pthread.h>

namespace orvik::host {
namespace {

void* thread_main(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(const std::string& name, size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
    pthread_t thread;
    bool started = sized && pthread_create(&thread, &attributes, thread_main,
                                           const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
#if defined(__linux__)
    pthread_setname_np(thread, name.substr(0, 15).c_str());
#else
    (void)name;
#endif
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace orvik::host
