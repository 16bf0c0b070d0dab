// The service on the virtual clock: time stands still until a test moves it, so due times,
// ties and "not yet" are exact, and workers only ever wait a few real milliseconds.
#include "tests/transport/timer/TimerTestJobs.h"

#include "framework/threads/STime.h"
#include "platform/clock/Clock.h"
#include "transport/timer/SThreadedIOService.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

using namespace TimerTest;
using VantrelFramework::clockFrequency;
using VantrelFramework::readClockFrequency;
using VantrelFramework::Common::SThreadedIOService;

namespace {

class TimerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QxClock::setVirtualClock(true);
        QxClock::advance(1000); // keep due times clear of 0
        clockFrequency = readClockFrequency();
        liveJobs() = 0;
    }
    void TearDown() override {
        EXPECT_EQ(liveJobs().load(), 0) << "function objects left behind";
        QxClock::setVirtualClock(false);
        clockFrequency = readClockFrequency();
    }
};

const void* addressOf(const SWP<Function>& handle) {
    return handle.lock().get();
}

struct OrderCase {
    const char* name;
    std::vector<uint64_t> delays;
};

TEST_F(TimerServiceTest, OneWorkerRunsInDueOrderTiesOnTheHandle) {
    const OrderCase cases[] = {
        {"distinct", {30, 10, 20, 0, 5}},
        {"all tied", {7, 7, 7, 7, 7}},
        {"mixed", {3, 1, 3, 0, 1, 3, 2}},
        {"one", {4}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SIOService service;
        std::vector<std::pair<uint64_t, const void*>> keys;
        std::vector<SWP<Function>> handles;
        for (size_t i = 0; i < c.delays.size(); ++i) {
            handles.push_back(service.schedule(makeJob(recorder, static_cast<int>(i)), c.delays[i]));
            keys.emplace_back(c.delays[i], addressOf(handles.back()));
            ASSERT_NE(keys.back().second, nullptr);
        }
        std::vector<int> expected;
        for (size_t i = 0; i < keys.size(); ++i)
            expected.push_back(static_cast<int>(i));
        std::sort(expected.begin(), expected.end(), [&](int a, int b) {
            if (keys[a].first != keys[b].first)
                return keys[a].first < keys[b].first;
            return std::less<const void*>()(keys[a].second, keys[b].second);
        });
        QxClock::advance(static_cast<uint32_t>(*std::max_element(c.delays.begin(), c.delays.end())));
        drain(service);
        EXPECT_EQ(recorder.ran(), expected);
        for (const SWP<Function>& handle : handles)
            EXPECT_FALSE(service.cancel(handle)) << "a function that ran is no longer pending";
    }
}

TEST_F(TimerServiceTest, IdenticalFunctionsAtOneTimeAreKeptApart) {
    Recorder recorder;
    SIOService service;
    Function same = makeJob(recorder, 5);
    std::vector<SWP<Function>> handles;
    for (int i = 0; i < 4; ++i)
        handles.push_back(service.schedule(same, 2));
    for (const SWP<Function>& handle : handles)
        ASSERT_NE(addressOf(handle), nullptr);
    EXPECT_TRUE(service.cancel(handles[2]));
    EXPECT_FALSE(service.cancel(handles[2]));
    same = Function();
    QxClock::advance(2);
    drain(service);
    EXPECT_EQ(recorder.ran(), (std::vector<int>{5, 5, 5}));
}

TEST_F(TimerServiceTest, NothingRunsBeforeItsTime) {
    Recorder recorder;
    SThreadedIOService service(2);
    service.start();
    SWP<Function> late = service.schedule(makeJob(recorder, 1), 100);
    service.schedule(makeJob(recorder, 2), 99);
    QxClock::advance(99);
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(recorder.ran(), std::vector<int>{2});
    EXPECT_NE(addressOf(late), nullptr) << "still pending one millisecond before its time";
    QxClock::advance(1);
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(recorder.ran(), (std::vector<int>{2, 1}));
}

TEST_F(TimerServiceTest, SeveralWorkersRunEachAfterItsTime) {
    const uint64_t delays[] = {4, 2, 2, 6, 8, 0, 6, 1};
    Recorder recorder;
    SThreadedIOService service(3);
    service.start();
    for (size_t i = 0; i < sizeof delays / sizeof delays[0]; ++i)
        service.schedule(makeJob(recorder, static_cast<int>(i)), delays[i]);
    uint64_t now = 0;
    for (uint64_t step : {0, 1, 2, 4, 6, 8}) {
        SCOPED_TRACE("at " + std::to_string(step) + " ms");
        QxClock::advance(static_cast<uint32_t>(step - now));
        now = step;
        std::vector<int> due;
        for (size_t i = 0; i < sizeof delays / sizeof delays[0]; ++i)
            if (delays[i] <= now)
                due.push_back(static_cast<int>(i));
        ASSERT_TRUE(recorder.waitForCount(due.size()));
        std::vector<int> ran = recorder.ran();
        std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, due) << "each due function once, nothing early";
    }
}

TEST_F(TimerServiceTest, DueFunctionsSpreadOverFreeWorkers) {
    // The first blocks until the second has run: only a second free worker can do that.
    std::promise<void> secondRan;
    std::shared_future<void> signal = secondRan.get_future().share();
    std::atomic<bool> firstSawSecond{false};
    struct Waiter {
        std::shared_future<void> signal;
        std::atomic<bool>* saw;
        static void run(Waiter* w) {
            *w->saw = w->signal.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
    };
    struct Setter {
        std::promise<void>* promise;
        static void run(Setter* s) { s->promise->set_value(); }
    };
    Recorder recorder;
    std::unique_ptr<SThreadedIOService> service(new SThreadedIOService(2));
    service->start();
    service->schedule(Function(&Waiter::run, SSP<Waiter>(new Waiter{signal, &firstSawSecond})), 0);
    service->schedule(Function(&Setter::run, SSP<Setter>(new Setter{&secondRan})), 0);
    service->schedule(makeJob(recorder, 1), 1);
    QxClock::advance(1);
    ASSERT_TRUE(recorder.waitForCount(1));
    withinSeconds(10, "worker join", [&] { service.reset(); });
    EXPECT_TRUE(firstSawSecond.load());
}

enum class Before { Nothing, RunIt, StopCancelling };

struct CancelCase {
    const char* name;
    uint64_t delay;
    Before before;
    bool expected;
};

TEST_F(TimerServiceTest, CancelTellsWhetherItWasPending) {
    const CancelCase cases[] = {
        {"pending", 5, Before::Nothing, true},
        {"pending long", 1ull << 33, Before::Nothing, true},
        {"already ran", 0, Before::RunIt, false},
        {"dropped by stop(true)", 5, Before::StopCancelling, false},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SIOService service;
        SWP<Function> handle = service.schedule(makeJob(recorder, 1), c.delay);
        if (c.before == Before::RunIt)
            drain(service);
        if (c.before == Before::StopCancelling)
            service.stop(true);
        EXPECT_EQ(service.cancel(handle), c.expected);
        EXPECT_FALSE(service.cancel(handle)) << "a second cancel finds nothing";
        EXPECT_EQ(addressOf(handle), nullptr) << "the function object is released";
        EXPECT_EQ(liveJobs().load(), 0);
        QxClock::advance(10);
        if (c.before == Before::Nothing)
            drain(service);
        EXPECT_EQ(recorder.ran().size(), c.before == Before::RunIt ? 1u : 0u);
    }
    SIOService service;
    EXPECT_FALSE(service.cancel(SWP<Function>())) << "empty handle";
}

TEST_F(TimerServiceTest, CancelOfTheAwaitedFunctionLetsTheWorkerGoOn) {
    Recorder recorder;
    SThreadedIOService service(1);
    service.start();
    SWP<Function> first = service.schedule(makeJob(recorder, 1), 3);
    service.schedule(makeJob(recorder, 2), 4);
    EXPECT_TRUE(service.cancel(first));
    QxClock::advance(4);
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(recorder.ran(), std::vector<int>{2});
}

TEST_F(TimerServiceTest, DelaysBeyondThirtyTwoBitsStayPending) {
    const uint64_t delays[] = {
        1ull << 31, (1ull << 31) + 3, 0xFFFFFFFFull, 1ull << 32, (1ull << 32) + 3, 1ull << 40, UINT64_MAX,
    };
    for (uint64_t delay : delays) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        Recorder recorder;
        SIOService service;
        SWP<Function> longOne = service.schedule(makeJob(recorder, 1), delay);
        ASSERT_NE(addressOf(longOne), nullptr);
        service.schedule(makeJob(recorder, 2), 3);
        QxClock::advance(3);
        withinSeconds(10, "worker with a long timer", [&] {
            SThread worker(true);
            worker.start(&runService, &service);
            ASSERT_TRUE(recorder.waitForCount(1));
            EXPECT_EQ(recorder.ran(), std::vector<int>{2});
            EXPECT_TRUE(service.cancel(longOne)) << "still pending";
            service.stop(true);
            worker.join();
        });
        EXPECT_EQ(recorder.ran(), std::vector<int>{2});
    }
}

TEST_F(TimerServiceTest, StopDrainsOrDrops) {
    struct StopCase {
        const char* name;
        bool cancelPending;
        bool thenCancel; // a stop(true) after the first stop
        size_t expectedRuns;
    };
    const StopCase cases[] = {
        {"stop(false) runs what is pending", false, false, 3},
        {"stop(true) drops it", true, false, 0},
        {"stop(true) after stop(false) still drops", false, true, 0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SIOService service;
        for (int i = 0; i < 3; ++i)
            service.schedule(makeJob(recorder, i), static_cast<uint64_t>(i + 1));
        service.stop(c.cancelPending);
        if (c.thenCancel)
            service.stop(true);
        QxClock::advance(3);
        withinSeconds(10, "workers after stop", [&] {
            SThread a(true), b(true);
            a.start(&runService, &service);
            b.start(&runService, &service);
            a.join();
            b.join();
        });
        EXPECT_EQ(recorder.ran().size(), c.expectedRuns);
        SWP<Function> late = service.schedule(makeJob(recorder, 9), 0);
        EXPECT_EQ(addressOf(late) == nullptr, c.cancelPending || c.thenCancel)
            << "only a cancelling stop refuses new functions";
        service.stop(true);
    }
}

TEST_F(TimerServiceTest, ACancellingStopWakesWaitingWorkers) {
    for (bool drainingFirst : {false, true}) {
        SCOPED_TRACE(drainingFirst ? "stop(false), then stop(true)" : "stop(true)");
        Recorder recorder;
        SIOService service;
        withinSeconds(10, "workers waiting for an hour", [&] {
            SThread a(true), b(true);
            a.start(&runService, &service);
            b.start(&runService, &service);
            service.schedule(makeJob(recorder, 1), 3600000);
            if (drainingFirst)
                service.stop(false);
            service.schedule(makeJob(recorder, 2), 0);
            ASSERT_TRUE(recorder.waitForCount(1));
            // Only lets the workers settle into their hour-long wait; it cannot make a sound
            // service fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            service.stop(true);
            a.join();
            b.join();
        });
        EXPECT_EQ(recorder.ran(), std::vector<int>{2});
    }
}

TEST_F(TimerServiceTest, AFailingFunctionDoesNotEndItsWorker) {
    Recorder recorder;
    SIOService service;
    service.schedule(makeJob(recorder, 1, true), 1);
    service.schedule(makeJob(recorder, 2), 2);
    QxClock::advance(2);
    drain(service);
    EXPECT_EQ(recorder.ran(), (std::vector<int>{1, 2}));
}

TEST_F(TimerServiceTest, DestructorStopsWorkersWithTimersPending) {
    enum class State { NeverStarted, Started, StoppedDraining, StoppedCancelled };
    struct DestroyCase {
        const char* name;
        uint32_t workers;
        State state;
        bool nearTimer; // one due soon, so a waiting worker looks again within milliseconds
    };
    const DestroyCase cases[] = {
        {"never started", 2, State::NeverStarted, true},
        {"running, one worker", 1, State::Started, true},
        {"running, four workers", 4, State::Started, false},
        {"after stop(false)", 3, State::StoppedDraining, true},
        {"after stop(false), only far timers", 2, State::StoppedDraining, false},
        {"after stop(true)", 2, State::StoppedCancelled, false},
        {"no workers", 0, State::Started, true},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        withinSeconds(10, c.name, [&] {
            SThreadedIOService service(c.workers);
            if (c.state != State::NeverStarted)
                service.start();
            if (c.nearTimer)
                service.schedule(makeJob(recorder, 1), 5); // the virtual clock stands still
            service.schedule(makeJob(recorder, 2), 3600000);
            service.schedule(makeJob(recorder, 3), 1ull << 40);
            if (c.state == State::StoppedDraining)
                service.stop(false);
            if (c.state == State::StoppedCancelled)
                service.stop(true);
        });
        EXPECT_TRUE(recorder.ran().empty());
        EXPECT_EQ(liveJobs().load(), 0) << "pending functions released";
    }
}

} // namespace
