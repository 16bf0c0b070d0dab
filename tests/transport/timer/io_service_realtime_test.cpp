// The service on the machine's monotonic clock: waits are real, so every bound is generous
// and only a fault can run it out.
#include "tests/transport/timer/TimerTestJobs.h"

#include "framework/threads/STime.h"
#include "transport/timer/SThreadedIOService.h"

#include <memory>
#include <thread>

using namespace TimerTest;
using VantrelFramework::STime;
using VantrelFramework::Common::SThreadedIOService;

namespace {

struct Stamp {
    std::mutex mutex;
    std::vector<STime> times;
    Recorder* recorder;
    int id;
    static void run(Stamp* s) {
        {
            std::lock_guard<std::mutex> guard(s->mutex);
            s->times.push_back(STime::now(STime::MonotonicClock));
        }
        s->recorder->add(s->id);
    }
};

TEST(TimerServiceRealTime, RunsNotBeforeItsDelay) {
    const uint64_t delays[] = {0, 1, 20};
    Recorder recorder;
    SThreadedIOService service(2);
    service.start();
    std::vector<SSP<Stamp>> stamps;
    std::vector<STime> scheduled;
    for (size_t i = 0; i < sizeof delays / sizeof delays[0]; ++i) {
        stamps.push_back(SSP<Stamp>(new Stamp));
        stamps.back()->recorder = &recorder;
        stamps.back()->id = static_cast<int>(i);
        scheduled.push_back(STime::now(STime::MonotonicClock));
        service.schedule(Function(&Stamp::run, stamps.back()), delays[i]);
    }
    ASSERT_TRUE(recorder.waitForCount(3));
    for (size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE("delay " + std::to_string(delays[i]));
        std::lock_guard<std::mutex> guard(stamps[i]->mutex);
        ASSERT_EQ(stamps[i]->times.size(), 1u);
        EXPECT_GE((stamps[i]->times[0] - scheduled[i]).microseconds(),
                  static_cast<int64_t>(delays[i]) * 1000);
    }
}

TEST(TimerServiceRealTime, AnEarlierFunctionWakesTheWaitingWorker) {
    // The only worker waits for an hour; without a wake-up the new one would wait as long.
    Recorder recorder;
    std::unique_ptr<SThreadedIOService> service(new SThreadedIOService(1));
    service->start();
    SWP<Function> later = service->schedule(makeJob(recorder, 1), 3600000);
    service->schedule(makeJob(recorder, 2), 2);
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(recorder.ran(), std::vector<int>{2});
    EXPECT_TRUE(service->cancel(later));
    withinSeconds(10, "destructor", [&] { service.reset(); });
}

TEST(TimerServiceRealTime, FunctionsMayScheduleAndCancelFromTheWorker) {
    struct Chain {
        SThreadedIOService* service;
        Recorder* recorder;
        SWP<Function> victim;
        static void run(Chain* c) {
            c->recorder->add(c->service->cancel(c->victim) ? 10 : 11);
            c->service->schedule(makeJob(*c->recorder, 12), 0);
        }
    };
    Recorder recorder;
    std::unique_ptr<SThreadedIOService> service(new SThreadedIOService(1));
    SSP<Chain> chain(new Chain{service.get(), &recorder, SWP<Function>()});
    chain->victim = service->schedule(makeJob(recorder, 1), 3600000);
    service->schedule(Function(&Chain::run, chain), 0);
    chain.reset();
    service->start();
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(recorder.ran(), (std::vector<int>{10, 12}));
    withinSeconds(10, "destructor", [&] { service.reset(); });
    EXPECT_EQ(liveJobs().load(), 0);
}

// The destructor waits for the function that is running; that function may still stop or
// start the service, and must not be kept waiting for the destructor in turn.
TEST(TimerServiceRealTime, AFunctionMayStopOrStartTheServiceBeingDestroyed) {
    using Call = void (*)(SThreadedIOService&);
    struct Row {
        const char* id;
        Call call;
    };
    const Row rows[] = {
        {"stop(false)", [](SThreadedIOService& s) { s.stop(false); }},
        {"stop(true)", [](SThreadedIOService& s) { s.stop(true); }},
        {"start", [](SThreadedIOService& s) { s.start(); }},
    };
    struct Late {
        SThreadedIOService* service;
        Recorder* recorder;
        Call call;
        static void run(Late* late) {
            late->recorder->add(1);
            // A refused (or at once dropped) function shows that the destructor has begun.
            Recorder probe;
            for (int i = 0; i < 10000; ++i) {
                if (!late->service->schedule(makeJob(probe, 0), 3600000).lock())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Time for the destructor to reach its join.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            late->call(*late->service);
            late->recorder->add(2);
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Recorder recorder;
        std::unique_ptr<SThreadedIOService> service(new SThreadedIOService(2));
        service->schedule(Function(&Late::run, SSP<Late>(new Late{service.get(), &recorder, row.call})), 0);
        service->start();
        ASSERT_TRUE(recorder.waitForCount(1));
        withinSeconds(5, row.id, [&] { service.reset(); });
        EXPECT_EQ(recorder.ran(), (std::vector<int>{1, 2}));
        EXPECT_EQ(liveJobs().load(), 0);
    }
}

} // namespace
