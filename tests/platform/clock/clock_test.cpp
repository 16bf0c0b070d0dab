#include "platform/clock/Clock.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { QxClock::setVirtualClock(true); }
    void TearDown() override { QxClock::setVirtualClock(false); }
};

TEST_F(VirtualClockTest, LongSleepReturnsAtOnceAndAdvancesTheTicks) {
    EXPECT_TRUE(QxClock::isVirtualClock());
    uint32_t before = GetTickCount();
    auto start = std::chrono::steady_clock::now();
    Sleep(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(GetTickCount() - before, 60000u);
    EXPECT_EQ(QxClock::sleptMilliseconds(), 60000u);
    Sleep(0);
    EXPECT_EQ(GetTickCount() - before, 60000u);
}

TEST_F(VirtualClockTest, TickCountWrapsAfter32Bits) {
    QxClock::setTickCount(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    QxClock::advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    Sleep(1000);
    EXPECT_EQ(GetTickCount(), 0x10u + 1000);
    EXPECT_EQ(QxClock::sleptMilliseconds(), 1000u) << "advance is not a sleep";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(GetTickCount(), 0x10u + 1000) << "virtual time stands still in real time";
}

TEST_F(VirtualClockTest, CounterAndSystemTimeMoveTogether) {
    int64_t frequency = 0, c0 = 0, c1 = 0;
    ASSERT_NE(QueryPerformanceFrequency(&frequency), 0);
    EXPECT_EQ(frequency, 1000000);
    ASSERT_NE(QueryPerformanceCounter(&c0), 0);
    QxClock::setSystemTimeMicroseconds(0);
    Sleep(1500);
    ASSERT_NE(QueryPerformanceCounter(&c1), 0);
    EXPECT_EQ(c1 - c0, 1500000);
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 1970);
    EXPECT_EQ(t.wSecond, 1);
    EXPECT_EQ(t.wMilliseconds, 500);
    EXPECT_EQ(t.wDayOfWeek, 4); // a Thursday

    QxClock::setPerformanceCounterAvailable(false);
    EXPECT_EQ(QueryPerformanceCounter(&c1), 0);
    EXPECT_EQ(QueryPerformanceFrequency(&frequency), 0);
}

TEST(SystemTimeTest, FileTimeConversions) {
    struct Row {
        const char* id;
        SYSTEMTIME time;
        bool ok;
        uint64_t units;
    };
    const Row rows[] = {
        {"1601 epoch", {1601, 1, 0, 1, 0, 0, 0, 0}, true, 0},
        {"1970 epoch", {1970, 1, 0, 1, 0, 0, 0, 0}, true, 116444736000000000ULL},
        {"1970 +1.5 s", {1970, 1, 0, 1, 0, 0, 1, 500}, true, 116444736015000000ULL},
        {"leap day 2000", {2000, 2, 0, 29, 12, 30, 15, 0}, true, 125963010150000000ULL},
        {"2038", {2038, 1, 0, 19, 3, 14, 8, 0}, true, 116444736000000000ULL + 2147483648ULL * 10000000},
        {"not leap 1900", {1900, 2, 0, 29, 0, 0, 0, 0}, false, 0},
        {"month 13", {2020, 13, 0, 1, 0, 0, 0, 0}, false, 0},
        {"day 0", {2020, 1, 0, 0, 0, 0, 0, 0}, false, 0},
        {"hour 24", {2020, 1, 0, 1, 24, 0, 0, 0}, false, 0},
        {"before 1601", {1600, 12, 0, 31, 0, 0, 0, 0}, false, 0},
    };
    for (const Row& r : rows) {
        FILETIME ft{0xAAAAAAAA, 0xAAAAAAAA};
        EXPECT_EQ(SystemTimeToFileTime(&r.time, &ft) != 0, r.ok) << r.id;
        if (r.ok) {
            EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, r.units) << r.id;
        }
    }
}

TEST(SystemTimeTest, VirtualSystemTimeRoundTrips) {
    QxClock::setVirtualClock(true);
    // 2000-02-29 12:30:15.250 UTC, a Tuesday.
    QxClock::setSystemTimeMicroseconds(951827415250000LL);
    SYSTEMTIME t;
    GetSystemTime(&t);
    QxClock::setVirtualClock(false);
    EXPECT_EQ(t.wYear, 2000);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wDayOfWeek, 2);
    EXPECT_EQ(t.wHour, 12);
    EXPECT_EQ(t.wMinute, 30);
    EXPECT_EQ(t.wSecond, 15);
    EXPECT_EQ(t.wMilliseconds, 250);
}

TEST(RealClockTest, TicksAndSleepsFollowRealTime) {
    ASSERT_FALSE(QxClock::isVirtualClock());
    uint32_t before = GetTickCount();
    auto start = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    uint32_t passed = GetTickCount() - before;
    EXPECT_GE(passed, 19u);
    EXPECT_LT(passed, 5000u);
    int64_t frequency = 0, count = 0;
    EXPECT_NE(QueryPerformanceFrequency(&frequency), 0);
    EXPECT_NE(QueryPerformanceCounter(&count), 0);
    EXPECT_GT(frequency, 0);
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_GE(t.wYear, 2020);
}

TEST(LastErrorTest, IsPerThread) {
    SetLastError(1234);
    uint32_t seenElsewhere = 99;
    std::thread other([&] {
        seenElsewhere = GetLastError();
        SetLastError(5);
    });
    other.join();
    EXPECT_EQ(seenElsewhere, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}
