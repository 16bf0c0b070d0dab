#pragma once

#include "framework/memory/SNoncopyable.h"
#include "framework/memory/SSP.h"
#include "framework/threads/SFunction.h"

#include <cstdint>

namespace VantrelFramework {
namespace Common {

// Runs function objects after a delay on worker threads.
class SIOServiceBase : private SNoncopyable {
public:
    typedef SFunction<void (*)()> Function;

    virtual ~SIOServiceBase() {}

    // cancelPending: drop what is still scheduled instead of running it at its time.
    virtual void stop(bool cancelPending) = 0;
    // The handle is empty when nothing was scheduled. Delays are 64-bit so that long ones
    // cannot wrap round into short ones.
    virtual SWP<Function> schedule(const Function& function, uint64_t delayMs) = 0;
    // True when the function was still pending and will not run.
    virtual bool cancel(const SWP<Function>& handle) = 0;
};

} // namespace Common
} // namespace VantrelFramework
