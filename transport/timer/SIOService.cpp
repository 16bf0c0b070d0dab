#include "transport/timer/SIOService.h"

#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace VantrelFramework {
namespace Common {

namespace {

// Saturates instead of overflowing, so a huge delay means "practically never", not the past.
STime dueAfter(const STime& now, uint64_t delayMs) {
    const int64_t maxValue = std::numeric_limits<int64_t>::max();
    int64_t base = now.microseconds();
    if (base < 0)
        base = 0;
    uint64_t room = static_cast<uint64_t>(maxValue - base);
    if (delayMs > room / 1000)
        return STime::fromMicroseconds(maxValue);
    return STime::fromMicroseconds(base + static_cast<int64_t>(delayMs * 1000));
}

// Rounded up: a wait cut short of the due time would only spin.
uint32_t waitMilliseconds(const STime& remaining) {
    int64_t us = remaining.microseconds();
    if (us <= 0)
        return 0;
    uint64_t ms = (static_cast<uint64_t>(us) + 999) / 1000;
    const uint64_t longest = 0xFFFFFFFEu; // one below the endless wait
    return static_cast<uint32_t>(ms < longest ? ms : longest);
}

} // namespace

bool SIOService::TimerOrder::operator()(const TimerEntry& a, const TimerEntry& b) const {
    if (a.due < b.due)
        return true;
    if (b.due < a.due)
        return false;
    return std::less<const Function*>()(a.handler.get(), b.handler.get());
}

SIOService::SIOService()
    : stopped(false)
    , cancelled(false) {}

SIOService::~SIOService() {}

SWP<SIOServiceBase::Function> SIOService::schedule(const Function& function, uint64_t delayMs) {
    SWP<Function> result;
    bool wake = false;
    {
        SLocker guard(lock);
        if (cancelled)
            return SWP<Function>();
        STime due = dueAfter(STime::now(STime::MonotonicClock), delayMs);
        SSP<Function> handle(new (std::nothrow) Function(function));
        if (!handle)
            return SWP<Function>();
        try {
            if (!handlers.insert(std::make_pair(handle, due)).second)
                return SWP<Function>();
        } catch (...) {
            return SWP<Function>();
        }
        try {
            timers.insert(TimerEntry{due, handle});
        } catch (...) {
            handlers.erase(handle);
            return SWP<Function>();
        }
        wake = nextWake == STime() || due < nextWake;
        result = SWP<Function>(handle);
    }
    if (wake)
        condition.notifyAll();
    return result;
}

bool SIOService::cancel(const SWP<Function>& handle) {
    // Declared before the guard: the function object, when this was its last owner, is
    // released after the lock is left.
    SSP<Function> strong = handle.lock();
    if (!strong)
        return false;
    SLocker guard(lock);
    auto found = handlers.find(strong);
    if (found == handlers.end())
        return false;
    timers.erase(TimerEntry{found->second, strong});
    handlers.erase(found);
    return true;
}

void SIOService::stop(bool cancelPending) {
    std::map<SSP<Function>, STime> droppedHandlers;
    std::set<TimerEntry, TimerOrder> droppedTimers;
    {
        SLocker guard(lock);
        bool newlyCancelled = !cancelled && cancelPending;
        if (!cancelled)
            cancelled = cancelPending;
        if (cancelled) {
            // Released outside the lock: a target's destructor may call back into the service.
            droppedHandlers.swap(handlers);
            droppedTimers.swap(timers);
        }
        // A cancelling stop after a draining one must still wake the workers: one waiting for
        // a far due time would otherwise sleep on until then.
        if (stopped && !newlyCancelled)
            return;
        stopped = true;
    }
    condition.notifyAll();
}

void SIOService::run() {
    for (;;) {
        TimerEntry current;
        {
            SLocker guard(lock);
            if (!stopped && timers.empty()) {
                nextWake = STime();
                condition.wait(lock);
            }
            if (stopped && cancelled)
                return;
            while (!timers.empty() && !cancelled) {
                STime now = STime::now(STime::MonotonicClock);
                auto first = timers.begin();
                if (first->due <= now) {
                    current = *first;
                    timers.erase(first);
                    handlers.erase(current.handler);
                    break;
                }
                nextWake = first->due;
                condition.timedWait(lock, waitMilliseconds(first->due - now));
            }
            if ((!current.handler && stopped) || cancelled)
                return;
        }
        if (current.handler) {
            try {
                (*current.handler)();
            } catch (...) {
                // A failing function must not end the worker.
            }
        }
    }
}

} // namespace Common
} // namespace VantrelFramework
