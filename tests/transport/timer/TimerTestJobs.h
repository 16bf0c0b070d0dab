#pragma once

#include "framework/threads/SThread.h"
#include "transport/timer/SIOService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TimerTest {

using VantrelFramework::SSP;
using VantrelFramework::SThread;
using VantrelFramework::SWP;
using VantrelFramework::Common::SIOService;
using VantrelFramework::Common::SIOServiceBase;
using Function = SIOServiceBase::Function;

// Ids in the order the functions ran.
class Recorder {
public:
    void add(int id) {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(id);
        changed.notify_all();
    }
    // Generous bound: only a fault makes it run out.
    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return order.size() >= count; });
    }
    std::vector<int> ran() {
        std::lock_guard<std::mutex> guard(mutex);
        return order;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
};

inline std::atomic<int>& liveJobs() {
    static std::atomic<int> count{0};
    return count;
}

// A scheduled function's target; counts how many exist, so a test sees them released.
struct Job {
    Job(Recorder* r, int i, bool t = false)
        : recorder(r)
        , id(i)
        , throws(t) {
        ++liveJobs();
    }
    ~Job() { --liveJobs(); }
    static void run(Job* job) {
        job->recorder->add(job->id);
        if (job->throws)
            throw std::runtime_error("job failed");
    }
    Recorder* recorder;
    int id;
    bool throws;
};

inline Function makeJob(Recorder& recorder, int id, bool throws = false) {
    return Function(&Job::run, SSP<Job>(new Job(&recorder, id, throws)));
}

inline void runService(void* service) {
    static_cast<SIOService*>(service)->run();
}

// Fails the whole program when body does not return in time, so a hang shows as a failure
// with a message instead of a stuck test run.
template <class Body>
void withinSeconds(int seconds, const char* what, Body body) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(mutex);
        if (!finished.wait_for(guard, std::chrono::seconds(seconds), [&] { return done; })) {
            std::fprintf(stderr, "hang: %s did not return within %d s\n", what, seconds);
            std::abort();
        }
    });
    body();
    {
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
}

// Lets one worker run everything that is due, then return.
inline void drain(SIOService& service) {
    service.stop(false);
    withinSeconds(10, "draining worker", [&] {
        SThread worker(true);
        worker.start(&runService, &service);
        worker.join();
    });
}

} // namespace TimerTest
