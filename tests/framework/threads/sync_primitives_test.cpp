#include "framework/threads/SCondition.h"
#include "framework/threads/SCriticalSection.h"
#include "framework/threads/SEvent.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace VantrelFramework;

namespace {

// Whether another thread could enter the section now.
bool otherThreadCanEnter(CRITICAL_SECTION* section) {
    bool entered = false;
    std::thread probe([&] {
        if (pthread_mutex_trylock(&section->mutex) == 0) {
            entered = true;
            pthread_mutex_unlock(&section->mutex);
        }
    });
    probe.join();
    return entered;
}

} // namespace

TEST(SCriticalSectionTest, LockerUnlockerAndRecursion) {
    SCriticalSection section;
    EXPECT_TRUE(otherThreadCanEnter(section.native()));
    {
        SLocker outer(section);
        {
            SLocker inner(section); // recursive within one thread
        }
        EXPECT_FALSE(otherThreadCanEnter(section.native()));
        {
            SUnlocker unlocked(section, true);
            EXPECT_TRUE(otherThreadCanEnter(section.native()));
        }
        EXPECT_FALSE(otherThreadCanEnter(section.native()));
        {
            // Not leaving at once still re-enters at the end: the caller left it meanwhile.
            SUnlocker later(section, false);
            section.leave();
        }
        EXPECT_FALSE(otherThreadCanEnter(section.native()));
    }
    EXPECT_TRUE(otherThreadCanEnter(section.native()));
}

TEST(SCriticalSectionTest, ExcludesOtherThreads) {
    SCriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                SLocker lock(section);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(SEventTest, ManualAndAutoReset) {
    SEvent manual;
    EXPECT_TRUE(manual.isValid());
    EXPECT_FALSE(manual.poll());
    manual.set();
    EXPECT_TRUE(manual.poll());
    EXPECT_TRUE(manual.timedWait(0)) << "a manual-reset event stays set";
    manual.reset();
    EXPECT_FALSE(manual.poll());

    SEvent automatic(true);
    automatic.set();
    EXPECT_TRUE(automatic.poll());
    EXPECT_FALSE(automatic.poll()) << "an auto-reset event is consumed by one wait";

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(automatic.timedWait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST(SEventTest, WakesAWaitingThread) {
    SEvent event(true);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event.wait();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(woke);
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(SEventTest, InvalidHandleFailsAtOnce) {
    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
    EXPECT_EQ(SetEvent(nullptr), 0);
    HANDLE h = CreateEventA(nullptr, 0, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(CloseHandle(h), 0);
    EXPECT_EQ(CloseHandle(h), 0);
    EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_FAILED);
}

TEST(SEventTest, NamedEventsShareTheirState) {
    HANDLE a = CreateEventA(nullptr, 1, 0, "Local\\qx_test_event");
    ASSERT_NE(a, nullptr);
    HANDLE b = CreateEventA(nullptr, 1, 0, "Local\\qx_test_event");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE c = OpenEventA(0, 0, "Local\\qx_test_event");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(OpenEventA(0, 0, "Local\\qx_no_such_event"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    SetEvent(c);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_EQ(OpenEventA(0, 0, "Local\\qx_test_event"), nullptr) << "the last close ends a named event";
}

class SConditionTest : public ::testing::Test {
protected:
    SCriticalSection lock;
    SCondition condition;
};

TEST_F(SConditionTest, NotifyWithoutWaiterIsNotKept) {
    condition.notifyOne();
    condition.notifyAll();
    SLocker guard(lock);
    EXPECT_FALSE(condition.timedWait(lock, 20));
}

TEST_F(SConditionTest, ZeroTimeoutReturnsAtOnceHoldingTheLock) {
    SLocker guard(lock);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(condition.timedWait(lock, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(otherThreadCanEnter(lock.native()));
}

TEST_F(SConditionTest, NotifyOneWakesOneNotifyAllWakesAll) {
    const int waiters = 4;
    int queued = 0;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&] {
            SLocker guard(lock);
            ++queued;
            condition.wait(lock);
            ++woken;
        });
    // The count rises under the lock before each wait gives the lock up, so once it reads 4
    // under the lock, all four events are queued.
    for (;;) {
        SLocker guard(lock);
        if (queued == waiters)
            break;
        SUnlocker pause(lock, true);
        std::this_thread::yield();
    }
    condition.notifyOne();
    // Generous for a loaded machine; the loop ends as soon as the one waiter is up.
    for (int i = 0; i < 5000 && woken < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken, 1);
    condition.notifyAll();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, waiters);
}

TEST_F(SConditionTest, TimedWaitIsWokenBeforeItsTime) {
    bool ready = false;
    std::thread waiter([&] {
        SLocker guard(lock);
        ready = true;
        EXPECT_TRUE(condition.timedWait(lock, 10000));
    });
    for (;;) {
        SLocker guard(lock);
        if (ready)
            break;
        SUnlocker pause(lock, true);
        std::this_thread::yield();
    }
    // Holding the lock here means the waiter's event is queued.
    {
        SLocker guard(lock);
        condition.notifyOne();
    }
    waiter.join();
}

// Producers hand tokens over by notification; consumers mix untimed waits with short timed
// waits, so time-outs race the notifiers. Every token is consumed, no event is touched after
// its wait ended (ASan), and timed waits never report more wake-ups than were sent.
TEST_F(SConditionTest, NoNotificationIsLostUnderContention) {
    const int consumers = 4;
    const int tokensEach = 2000;
    int tokens = 0;
    int consumed = 0;
    std::atomic<int> timedTrue{0};
    std::atomic<int> notifies{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&, c] {
            SLocker guard(lock);
            while (consumed < consumers * tokensEach) {
                if (tokens > 0) {
                    --tokens;
                    ++consumed;
                    continue;
                }
                if (c % 2 == 0)
                    condition.wait(lock);
                else if (condition.timedWait(lock, static_cast<uint32_t>(c % 3)))
                    ++timedTrue;
            }
            condition.notifyAll();
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < consumers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < tokensEach; ++i) {
                SLocker guard(lock);
                ++tokens;
                ++notifies;
                condition.notifyOne();
            }
        });
    for (auto& t : producers)
        t.join();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(consumed, consumers * tokensEach);
    EXPECT_LE(timedTrue, notifies.load());
}
