#pragma once

// Inside the platform layer: the objects WaitForSingleObject waits on. An event's state is
// shared by every handle on it; a thread's is set once, when the thread ends.

#include "platform/handles/PlatformObject.h"

#include <condition_variable>
#include <memory>
#include <mutex>

struct QxWaitableState {
    std::mutex mutex;
    std::condition_variable signalled;
    bool manualReset = true;
    bool state = false;

    void signal() {
        std::lock_guard<std::mutex> guard(mutex);
        state = true;
        if (manualReset)
            signalled.notify_all();
        else
            signalled.notify_one();
    }
};

struct QxWaitableObject : QxPlatformObject {
    explicit QxWaitableObject(std::shared_ptr<QxWaitableState> s)
        : state(std::move(s)) {}
    std::shared_ptr<QxWaitableState> state;
};

// The state behind a live handle of the given kind, or null.
template <class Kind>
std::shared_ptr<QxWaitableState> qxWaitableStateOf(void* handle) {
    std::shared_ptr<QxWaitableState> state;
    qxVisitObject(
        handle,
        [](QxPlatformObject* object, void* context) {
            if (Kind* waitable = dynamic_cast<Kind*>(object))
                *static_cast<std::shared_ptr<QxWaitableState>*>(context) = waitable->state;
        },
        &state);
    return state;
}
