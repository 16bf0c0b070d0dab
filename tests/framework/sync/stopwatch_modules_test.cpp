#include "framework/modules/SModules.h"
#include "framework/sync/SModuleInitializer.h"
#include "framework/sync/SSafeCriticalSection.h"
#include "framework/sync/SStopwatch.h"
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace VantrelFramework;

class SStopwatchTest : public ::testing::Test {
protected:
    void SetUp() override { QxClock::setVirtualClock(true); }
    void TearDown() override { QxClock::setVirtualClock(false); }
};

TEST_F(SStopwatchTest, ElapsedAcrossTheTickWrap) {
    struct Row {
        uint32_t start, now, elapsed;
    };
    const Row rows[] = {
        {0, 0, 0},
        {100, 160, 60},
        {0xFFFFFF00u, 0xFFFFFFFFu, 0xFF},
        {0xFFFFFF00u, 0x00000010u, 0x10F}, // one less than the 272 ms that passed
        {0xFFFFFFFFu, 0x00000000u, 0},
        {1, 0, 0xFFFFFFFEu},
    };
    for (const Row& r : rows) {
        QxClock::setTickCount(r.start);
        SStopwatch watch;
        QxClock::setTickCount(r.now);
        EXPECT_EQ(watch.elapsed(), r.elapsed) << std::hex << r.start << " -> " << r.now;
    }
}

TEST_F(SStopwatchTest, ExpiryFollowsTheVirtualSleep) {
    QxClock::setTickCount(0x00010000u);
    SStopwatch watch;
    EXPECT_TRUE(watch.isExpired(0));
    EXPECT_FALSE(watch.isExpired(60000));
    Sleep(59999);
    EXPECT_FALSE(watch.isExpired(60000));
    Sleep(1);
    EXPECT_TRUE(watch.isExpired(60000));
    EXPECT_EQ(watch.elapsed(), 60000u);
}

TEST_F(SStopwatchTest, AWrapCostsOneMillisecond) {
    QxClock::setTickCount(0xFFFFF000u);
    SStopwatch watch;
    Sleep(60000);
    EXPECT_EQ(watch.elapsed(), 59999u);
    EXPECT_FALSE(watch.isExpired(60000));
    Sleep(1);
    EXPECT_TRUE(watch.isExpired(60000));
}

namespace {

struct FakeModule {
    static uint32_t& referenceCount() {
        static uint32_t count = 0;
        return count;
    }
    static bool initialize() {
        ++initializeCalls;
        return initializeResult;
    }
    static void terminate() { ++terminateCalls; }
    static int initializeCalls;
    static int terminateCalls;
    static bool initializeResult;
};
int FakeModule::initializeCalls = 0;
int FakeModule::terminateCalls = 0;
bool FakeModule::initializeResult = true;

using Init = SModuleInitializer<FakeModule>;

} // namespace

TEST(SModuleInitializerTest, CountsStartsAndStops) {
    FakeModule::referenceCount() = 0;
    FakeModule::initializeCalls = FakeModule::terminateCalls = 0;
    FakeModule::initializeResult = true;

    EXPECT_TRUE(Init::init());
    EXPECT_TRUE(Init::init());
    EXPECT_EQ(FakeModule::initializeCalls, 1);
    EXPECT_EQ(FakeModule::referenceCount(), 2u);
    Init::term();
    EXPECT_EQ(FakeModule::terminateCalls, 0);
    Init::term();
    EXPECT_EQ(FakeModule::terminateCalls, 1);
    EXPECT_EQ(FakeModule::referenceCount(), 0u);
    Init::term();
    EXPECT_EQ(FakeModule::terminateCalls, 1);
    EXPECT_EQ(FakeModule::referenceCount(), 0u);
}

TEST(SModuleInitializerTest, FailedStartKeepsTheCounterAndIsRetried) {
    FakeModule::referenceCount() = 0;
    FakeModule::initializeCalls = FakeModule::terminateCalls = 0;
    FakeModule::initializeResult = false;
    EXPECT_FALSE(Init::init());
    EXPECT_EQ(FakeModule::referenceCount(), 0u);
    {
        SModuleObject<FakeModule> object; // ignores the failure
        EXPECT_EQ(FakeModule::referenceCount(), 0u);
    }
    EXPECT_EQ(FakeModule::terminateCalls, 0);
    FakeModule::initializeResult = true;
    EXPECT_TRUE(Init::init());
    EXPECT_EQ(FakeModule::initializeCalls, 3);
    EXPECT_EQ(FakeModule::referenceCount(), 1u);
    Init::term();
    EXPECT_EQ(FakeModule::terminateCalls, 1);
}

TEST(SModuleInitializerTest, ProgramModulesRunFromLoad) {
    // The program's static module objects started once at load.
    EXPECT_EQ(SNetLayer::referenceCount(), 1u);
    EXPECT_EQ(SUSBLayer::referenceCount(), 1u);
    {
        SNetModule another;
        EXPECT_EQ(SNetLayer::referenceCount(), 2u);
    }
    EXPECT_EQ(SNetLayer::referenceCount(), 1u);
}

TEST(SSafeCriticalSectionTest, ExcludesThreadsAndRecursesWithinOne) {
    SSafeCriticalSection section;
    EXPECT_TRUE(section.initialize());
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                SSafeLocker outer(&section);
                SSafeLocker inner(section.native());
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);

    SSafeLocker registry(&logRegistryLock);
    SSafeLocker port(&dmPortLock);
}
