#pragma once

#include "framework/threads/SThread.h"
#include "transport/timer/SIOService.h"

#include <vector>

namespace VantrelFramework {
namespace Common {

// An SIOService with its own fixed set of worker threads.
class SThreadedIOService : public SIOServiceBase {
public:
    explicit SThreadedIOService(uint32_t threadCount);
    // Drops whatever is pending, also after stop(false), and joins every worker.
    ~SThreadedIOService() override;

    void start();
    void stop(bool cancelPending) override;
    SWP<Function> schedule(const Function& function, uint64_t delayMs) override;
    bool cancel(const SWP<Function>& handle) override;

private:
    static void runWorker(void* service);

    SCriticalSection lock;
    SIOService service;
    std::vector<SSP<SThread>> threads;
    bool started;
    bool stopped;
};

} // namespace Common
} // namespace VantrelFramework
