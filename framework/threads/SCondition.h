#pragma once

#include "framework/memory/SNoncopyable.h"
#include "framework/threads/SCriticalSection.h"
#include "framework/threads/SEvent.h"

#include <cstdint>
#include <deque>

namespace VantrelFramework {

// Condition variable over a caller's critical section: one auto-reset event per waiter,
// queued oldest first. Lock order: the caller's section, then the condition's own lock.
class SCondition : private SNoncopyable {
public:
    SCondition();
    ~SCondition();

    // callerLock is held on entry and held again on return.
    void wait(CRITICAL_SECTION* callerLock);
    bool timedWait(CRITICAL_SECTION* callerLock, uint32_t milliseconds);
    void wait(SCriticalSection& callerLock) { wait(callerLock.native()); }
    bool timedWait(SCriticalSection& callerLock, uint32_t milliseconds) {
        return timedWait(callerLock.native(), milliseconds);
    }

    void notifyOne();
    void notifyAll();

private:
    SCriticalSection lock;
    std::deque<SEvent*> waiters;
};

} // namespace VantrelFramework
