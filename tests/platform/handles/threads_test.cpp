#include "platform/handles/Events.h"
#include "platform/handles/Threads.h"
#include "platform/win32/LastError.h"
#include "platform/win32/ThreadId.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

namespace {

struct Gate {
    HANDLE release = CreateEventA(nullptr, 1, 0, nullptr);
    std::atomic<unsigned> seenId{0};
    std::atomic<bool> done{false};
    ~Gate() { CloseHandle(release); }
};

unsigned waitAtGate(void* raw) {
    Gate* gate = static_cast<Gate*>(raw);
    gate->seenId = GetCurrentThreadId();
    WaitForSingleObject(gate->release, INFINITE);
    gate->done = true;
    return 0;
}

} // namespace

TEST(BeginThread, HandleIsSignalledOnceTheThreadHasEndedAndStaysSo) {
    Gate gate;
    unsigned id = 0;
    uintptr_t thread = _beginthreadex(nullptr, 0, &waitAtGate, &gate, 0, &id);
    ASSERT_NE(thread, 0u);
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(handle, 20), WAIT_TIMEOUT);
    // A thread is not an event.
    EXPECT_EQ(SetEvent(handle), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.done);
    EXPECT_EQ(id, gate.seenId.load());
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CloseHandle(handle), 1);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
}

TEST(BeginThread, ClosingTheHandleLeavesTheThreadRunning) {
    Gate gate;
    uintptr_t thread = _beginthreadex(nullptr, 0, &waitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(CloseHandle(reinterpret_cast<HANDLE>(thread)), 1);
    SetEvent(gate.release);
    for (int i = 0; i < 5000 && !gate.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gate.done);
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}
