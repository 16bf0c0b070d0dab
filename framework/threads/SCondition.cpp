#include "framework/threads/SCondition.h"

#include <algorithm>

namespace VantrelFramework {

namespace {

// Queues the caller's event under the condition's lock and only then gives up callerLock, so a
// notifier that takes callerLock afterwards always finds the event queued.
bool enqueue(SCriticalSection& lock, std::deque<SEvent*>& waiters, SEvent* event,
             CRITICAL_SECTION* callerLock) {
    // An event that could not be created could never be woken: leave it out of the queue, so
    // no notification is spent on it, and let the caller return as from a spurious wake-up.
    if (!event->isValid())
        return false;
    SLocker guard(lock);
    try {
        waiters.push_back(event);
    } catch (...) {
        return false;
    }
    LeaveCriticalSection(callerLock);
    return true;
}

} // namespace

SCondition::SCondition() {}

SCondition::~SCondition() {}

void SCondition::wait(CRITICAL_SECTION* callerLock) {
    SEvent event(true);
    if (!enqueue(lock, waiters, &event, callerLock))
        return;
    SUnlocker relock(callerLock, false);
    event.wait();
}

bool SCondition::timedWait(CRITICAL_SECTION* callerLock, uint32_t milliseconds) {
    SEvent event(true);
    if (!enqueue(lock, waiters, &event, callerLock))
        return false;
    SUnlocker relock(callerLock, false);
    if (event.timedWait(milliseconds))
        return true;
    SLocker guard(lock);
    auto it = std::find(waiters.begin(), waiters.end(), &event);
    if (it != waiters.end()) {
        waiters.erase(it);
        return false;
    }
    // A notifier took this event out between the time-out and now and has set it: the
    // notification belongs to this waiter, and reporting a time-out would lose it.
    return true;
}

void SCondition::notifyOne() {
    SLocker guard(lock);
    if (waiters.empty())
        return;
    SEvent* oldest = waiters.front();
    waiters.pop_front();
    oldest->set();
}

void SCondition::notifyAll() {
    SLocker guard(lock);
    for (SEvent* event : waiters)
        event->set();
    waiters.clear();
}

} // namespace VantrelFramework
