#include "platform/handles/Events.h"
#include "platform/handles/PlatformObject.h"
#include "platform/win32/LastError.h"

#include <string>
#include <sys/resource.h>
#include <vector>
#include <gtest/gtest.h>

namespace {

struct ZeroWaitCase {
    const char* id;
    int32_t manualReset;
    int32_t initialState;
    bool setAfterCreate;
    bool resetAfterSet;
    uint32_t firstWait;
    uint32_t secondWait;
};

// A zero limit tests the event: a manual-reset event stays set, an auto-reset one is consumed.
const ZeroWaitCase kZeroWaits[] = {
    {"manual, set at creation", 1, 1, false, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
    {"manual, set later", 1, 0, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
    {"manual, not set", 1, 0, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"manual, set and reset", 1, 1, false, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"auto, set at creation", 0, 1, false, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"auto, set later", 0, 0, true, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"auto, not set", 0, 0, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"auto, set and reset", 0, 0, true, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
};

unsigned long voluntarySwitchesOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<unsigned long>(usage.ru_nvcsw);
}

} // namespace

TEST(ZeroLimitWait, TestsTheEventAndReturns) {
    for (const ZeroWaitCase& c : kZeroWaits) {
        SCOPED_TRACE(c.id);
        HANDLE event = CreateEventA(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        if (c.setAfterCreate) {
            EXPECT_EQ(SetEvent(event), 1);
        }
        if (c.resetAfterSet) {
            EXPECT_EQ(ResetEvent(event), 1);
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_EQ(CloseHandle(event), 1);
    }
}

TEST(ZeroLimitWait, ANamedEventIsTestedThroughEveryHandle) {
    const char* name = "Local\\QX_ZERO_WAIT_TEST";
    for (int32_t manualReset : {1, 0}) {
        SCOPED_TRACE(manualReset ? "manual" : "auto");
        HANDLE created = CreateEventA(nullptr, manualReset, 0, name);
        ASSERT_NE(created, nullptr);
        HANDLE opened = OpenEventA(0x1F0003, 0, name);
        ASSERT_NE(opened, nullptr);
        EXPECT_NE(opened, created);
        EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
        SetEvent(created);
        EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(created, 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_EQ(CloseHandle(opened), 1);
        EXPECT_EQ(CloseHandle(created), 1);
    }
    EXPECT_EQ(OpenEventA(0x1F0003, 0, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ZeroLimitWait, AHandleThatIsNotLiveFails) {
    HANDLE event = CreateEventA(nullptr, 1, 1, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(CloseHandle(event), 1);
    for (HANDLE handle : {HANDLE(nullptr), event, INVALID_HANDLE_VALUE}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// A wait that only tests never puts the thread to sleep: a timed wait whose deadline has
// passed would still sleep until the kernel's timer fires, a voluntary context switch each.
TEST(ZeroLimitWait, NeverSleeps) {
    HANDLE event = CreateEventA(nullptr, 1, 0, nullptr);
    ASSERT_NE(event, nullptr);
    const unsigned long waits = 200;
    unsigned long before = voluntarySwitchesOfThisThread();
    for (unsigned long i = 0; i < waits; ++i)
        ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    unsigned long switches = voluntarySwitchesOfThisThread() - before;
    EXPECT_LT(switches, waits / 4);
    CloseHandle(event);
}

// The cancel test opens and closes its event on every block: handles come and go, each one
// live and distinct while it is open.
TEST(EventHandles, OpenedAndClosedAgainAndAgainStayDistinctWhileOpen) {
    const char* name = "Local\\QX_REOPENED_EVENT_TEST";
    HANDLE created = CreateEventA(nullptr, 1, 0, name);
    ASSERT_NE(created, nullptr);
    unsigned liveBefore = qxLiveObjectCount();
    for (int round = 0; round < 50; ++round) {
        std::vector<HANDLE> open;
        for (int i = 0; i < 20; ++i) {
            HANDLE h = OpenEventA(0x1F0003, 0, name);
            ASSERT_NE(h, nullptr);
            for (HANDLE other : open)
                ASSERT_NE(h, other);
            open.push_back(h);
        }
        EXPECT_EQ(qxLiveObjectCount(), liveBefore + 20);
        SetEvent(open.front());
        for (HANDLE h : open)
            EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
        ResetEvent(open.back());
        for (HANDLE h : open)
            EXPECT_EQ(CloseHandle(h), 1);
        EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_TIMEOUT);
    }
    EXPECT_EQ(qxLiveObjectCount(), liveBefore);
    EXPECT_EQ(CloseHandle(created), 1);
}
