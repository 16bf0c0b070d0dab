#include "transport/timer/SThreadedIOService.h"

#include <new>

namespace VantrelFramework {
namespace Common {

SThreadedIOService::SThreadedIOService(uint32_t threadCount)
    : started(false)
    , stopped(false) {
    // Short of memory the service works with the workers it could make.
    try {
        threads.reserve(threadCount);
        for (uint32_t i = 0; i < threadCount; ++i) {
            SSP<SThread> thread(new (std::nothrow) SThread(true));
            if (!thread)
                break;
            threads.push_back(thread);
        }
    } catch (...) {
    }
}

SThreadedIOService::~SThreadedIOService() {
    stop(true);
    // After stop(false), or without start, the service would otherwise still hold (and its
    // workers still wait for) every pending function.
    service.stop(true);
    // A function still running may call stop or start, which take the lock: joining under it
    // would wait for that function while it waits for the lock.
    std::vector<SSP<SThread>> workers;
    {
        SLocker guard(lock);
        workers.swap(threads);
    }
    for (SSP<SThread>& thread : workers)
        thread->join();
}

void SThreadedIOService::start() {
    SLocker guard(lock);
    if (started || stopped)
        return;
    for (SSP<SThread>& thread : threads)
        thread->start(&SThreadedIOService::runWorker, &service);
    started = true;
}

void SThreadedIOService::stop(bool cancelPending) {
    SLocker guard(lock);
    if (!started || stopped)
        return;
    stopped = true;
    service.stop(cancelPending);
}

SWP<SIOServiceBase::Function> SThreadedIOService::schedule(const Function& function, uint64_t delayMs) {
    return service.schedule(function, delayMs);
}

bool SThreadedIOService::cancel(const SWP<Function>& handle) {
    return service.cancel(handle);
}

void SThreadedIOService::runWorker(void* service) {
    static_cast<SIOService*>(service)->run();
}

} // namespace Common
} // namespace VantrelFramework
