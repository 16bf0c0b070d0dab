#include "framework/threads/SFunction.h"
#include "framework/threads/SThread.h"
#include "framework/threads/STime.h"
#include "platform/clock/Clock.h"
#include "platform/win32/ThreadId.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace VantrelFramework;

namespace {

struct RunRecord {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> seenId{0};
    int delayMs = 0;
};

void runProc(void* argument) {
    RunRecord* run = static_cast<RunRecord*>(argument);
    if (run->delayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(run->delayMs));
    run->seenId = GetCurrentThreadId();
    ++run->calls;
}

} // namespace

TEST(SThreadTest, StartRunsTheFunctionAndJoinWaits) {
    RunRecord run;
    SThread thread(true);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.id(), 0u);
    thread.start(&runProc, &run);
    EXPECT_TRUE(thread.isRunning());
    uint32_t id = thread.id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, SThread::currentId());
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.id(), 0u);
    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(run.seenId, id) << "the id is the running thread's own";
    thread.join(); // nothing held: harmless
}

TEST(SThreadTest, DestroyingAJoinableThreadWaitsForIt) {
    RunRecord run;
    run.delayMs = 50;
    {
        SThread thread(true);
        thread.start(&runProc, &run);
    }
    EXPECT_EQ(run.calls, 1);
}

TEST(SThreadTest, DetachedThreadRunsOn) {
    auto run = std::make_shared<RunRecord>();
    run->delayMs = 20;
    {
        SThread thread(false);
        EXPECT_FALSE(thread.isJoinable());
        thread.start(&runProc, run.get());
    }
    for (int i = 0; i < 2000 && run->calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(run->calls, 1);
    // Let the detached thread finish touching run before it goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(SThreadTest, NullFunctionStartsAThreadThatDoesNothing) {
    SThread thread;
    thread.setJoinable(true);
    thread.start(nullptr, nullptr);
    EXPECT_TRUE(thread.isRunning());
}

TEST(SThreadTest, SleepOnTheVirtualClockAdvancesTheTicks) {
    QxClock::setVirtualClock(true);
    uint32_t before = GetTickCount();
    SThread::sleep(1000);
    EXPECT_EQ(GetTickCount() - before, 1000u);
    QxClock::setVirtualClock(false);
}

namespace {
struct Target {
    int hits = 0;
};
void hit(Target* t) {
    ++t->hits;
}
} // namespace

TEST(SFunctionTest, CallsOnTheSharedTarget) {
    SSP<Target> target(new Target);
    SFunction<void (*)()> f(&hit, target);
    EXPECT_EQ(target.useCount(), 2);
    SFunction<void (*)()> copy(f);
    EXPECT_EQ(target.useCount(), 3);
    f();
    copy();
    EXPECT_EQ(target->hits, 2);
    EXPECT_EQ(copy.targetPointer(), target.get());
    SFunction<void (*)()> empty;
    EXPECT_FALSE(empty);
    empty(); // calls nothing
}

TEST(STimeTest, ConversionsAndArithmetic) {
    struct Row {
        const char* id;
        STime value;
        int64_t micros, ms, s;
    };
    const Row rows[] = {
        {"zero", STime(), 0, 0, 0},
        {"1500 ms", STime::fromMilliseconds(1500), 1500000, 1500, 1},
        {"-1500 us", STime::fromMicroseconds(-1500), -1500, -1, 0},
        {"-3 s", STime::fromSeconds(-3), -3000000, -3000, -3},
        {"halves", STime(0x00000001u, 1), 0x100000001LL, 0x100000001LL / 1000, 0x100000001LL / 1000000},
        {"negative halves", STime(0xFFFFFFFFu, -1), -1, 0, 0},
        {"max seconds", STime::fromSeconds(2147483647), 2147483647LL * 1000000, 2147483647LL * 1000,
         2147483647},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.value.microseconds(), r.micros) << r.id;
        EXPECT_EQ(r.value.milliseconds(), r.ms) << r.id;
        EXPECT_EQ(r.value.seconds(), r.s) << r.id;
    }
    // Carry and borrow across the halves.
    STime a(0xFFFFFFFFu, 0);
    STime one(1, 0);
    EXPECT_EQ(a + one, STime(0, 1));
    EXPECT_EQ(STime(0, 1) - one, a);
    EXPECT_EQ((STime() - one).high(), -1);
    EXPECT_TRUE(STime() - one < STime());
    EXPECT_TRUE(a <= a);
    EXPECT_FALSE(STime(0, 1) < a);
    EXPECT_EQ(STime(0, 1).low(), 0u);
}

class STimeClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFrequency = clockFrequency;
        QxClock::setVirtualClock(true);
    }
    void TearDown() override {
        QxClock::setVirtualClock(false);
        clockFrequency = savedFrequency;
    }
    double savedFrequency = 0;
};

TEST_F(STimeClockTest, WallClockCountsFrom1970) {
    QxClock::setSystemTimeMicroseconds(1000000);
    EXPECT_EQ(STime::now(0), STime::fromMicroseconds(1000000));
    QxClock::setSystemTimeMicroseconds(1767225600LL * 1000000 + 250000); // 2026-01-01 00:00:00.250
    EXPECT_EQ(STime::now(0).microseconds(), 1767225600LL * 1000000 + 250000);
    EXPECT_EQ(STime::now(7), STime());
    EXPECT_EQ(STime::now(-1), STime());
}

TEST_F(STimeClockTest, MonotonicClockFollowsTheCounter) {
    clockFrequency = readClockFrequency();
    EXPECT_EQ(clockFrequency, 1000000.0);
    STime before = STime::now(1);
    QxClock::advance(1234);
    EXPECT_EQ((STime::now(1) - before).microseconds(), 1234000);
}

TEST_F(STimeClockTest, WithoutACounterTheMonotonicClockIsTheWallClock) {
    QxClock::setPerformanceCounterAvailable(false);
    clockFrequency = readClockFrequency();
    EXPECT_EQ(clockFrequency, -1.0);
    QxClock::setSystemTimeMicroseconds(5000000);
    EXPECT_EQ(STime::now(1), STime::now(0));
    EXPECT_EQ(STime::now(1).seconds(), 5);

    // A counter that fails after the frequency was taken gives 0.
    QxClock::setPerformanceCounterAvailable(true);
    clockFrequency = readClockFrequency();
    QxClock::setPerformanceCounterAvailable(false);
    EXPECT_EQ(STime::now(1), STime());
}

TEST(STimeRealClockTest, FrequencyIsSetAtLoad) {
    EXPECT_GT(clockFrequency, 0.0);
    STime a = STime::now(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE((STime::now(1) - a).microseconds(), 4000);
    // The wall clock is after 2020.
    EXPECT_GT(STime::now(0).seconds(), 1577836800);
}
