#pragma once

#include "framework/threads/SCondition.h"
#include "framework/threads/SCriticalSection.h"
#include "framework/threads/STime.h"
#include "transport/timer/SIOServiceBase.h"

#include <map>
#include <set>

namespace VantrelFramework {
namespace Common {

// Timer queue served by whichever threads call run(). Thread-safe.
class SIOService : public SIOServiceBase {
public:
    SIOService();
    ~SIOService() override;

    void stop(bool cancelPending) override;
    SWP<Function> schedule(const Function& function, uint64_t delayMs) override;
    bool cancel(const SWP<Function>& handle) override;

    // Worker loop: runs due functions until the service is stopped (and, after stop(false),
    // until nothing is pending).
    void run();

private:
    struct TimerEntry {
        STime due;
        SSP<Function> handler;
    };
    // Due time first; equal due times by the handle, which is unique, so that no two
    // scheduled functions can be taken for one.
    struct TimerOrder {
        bool operator()(const TimerEntry& a, const TimerEntry& b) const;
    };

    SCondition condition;
    SCriticalSection lock;
    std::map<SSP<Function>, STime> handlers;
    std::set<TimerEntry, TimerOrder> timers;
    STime nextWake;
    bool stopped;
    bool cancelled;
};

} // namespace Common
} // namespace VantrelFramework
