#include "framework/memory/SSP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

using namespace VantrelFramework;

namespace {

std::atomic<int> liveTracked{0};

struct Tracked {
    explicit Tracked(int v = 0)
        : value(v) {
        ++liveTracked;
    }
    ~Tracked() { --liveTracked; }
    int value;
};

struct Derived : Tracked {
    Derived()
        : Tracked(7) {}
};

// Lets a test make the counter block's nothrow allocation fail.
bool failNothrowNew = false;

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowNew)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

class SSPTest : public ::testing::Test {
protected:
    void SetUp() override { liveTracked = 0; }
    void TearDown() override { EXPECT_EQ(liveTracked, 0) << "an object leaked or was deleted twice"; }
};

TEST_F(SSPTest, EmptyPointerTouchesNoCounter) {
    SSP<Tracked> empty;
    SSP<Tracked> copy(empty);
    SSP<Tracked> assigned;
    assigned = empty;
    assigned.reset();
    EXPECT_TRUE(empty.isNull());
    EXPECT_FALSE(copy);
    EXPECT_EQ(assigned.get(), nullptr);
    EXPECT_EQ(copy.useCount(), 0);
    SSP<Tracked> fromNull(static_cast<Tracked*>(nullptr));
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_EQ(fromNull.useCount(), 0);
}

TEST_F(SSPTest, CopyMoveAndDestroyCount) {
    SSP<Tracked> a(new Tracked(5));
    EXPECT_EQ(a.useCount(), 1);
    {
        SSP<Tracked> b(a);
        EXPECT_EQ(a.useCount(), 2);
        EXPECT_EQ(b.get(), a.get());
        SSP<Tracked> c(std::move(b));
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(c.useCount(), 2);
        SSP<Tracked> d;
        d = std::move(c);
        EXPECT_TRUE(c.isNull());
        EXPECT_EQ(d.useCount(), 2);
        EXPECT_EQ(d->value, 5);
    }
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_EQ(liveTracked, 1);
    a.reset();
    EXPECT_EQ(liveTracked, 0);
}

TEST_F(SSPTest, AssignmentReleasesOldAfterTakingNew) {
    SSP<Tracked> a(new Tracked(1));
    SSP<Tracked> b(new Tracked(2));
    a = b;
    EXPECT_EQ(liveTracked, 1);
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(b.useCount(), 2);

    a = a; // self-assignment keeps the object
    EXPECT_EQ(a.useCount(), 2);
    EXPECT_EQ(a->value, 2);

    a.reset(new Tracked(3));
    EXPECT_EQ(a->value, 3);
    EXPECT_EQ(b.useCount(), 1);
    EXPECT_EQ(liveTracked, 2);
    b.swap(a);
    EXPECT_EQ(b->value, 3);
    EXPECT_EQ(a->value, 2);
}

TEST_F(SSPTest, WeakLockAfterLastReleaseIsEmpty) {
    SWP<Tracked> weak;
    {
        SSP<Tracked> strong(new Tracked(9));
        weak = SWP<Tracked>(strong);
        SSP<Tracked> locked = weak.lock();
        ASSERT_FALSE(locked.isNull());
        EXPECT_EQ(locked->value, 9);
        EXPECT_EQ(strong.useCount(), 2);
    }
    // The object is gone, the counter block lives on for the weak pointer.
    EXPECT_EQ(liveTracked, 0);
    SSP<Tracked> late = weak.lock();
    EXPECT_TRUE(late.isNull());
    EXPECT_EQ(late.useCount(), 0);
    SSP<Tracked> fromWeak(weak);
    EXPECT_TRUE(fromWeak.isNull());
    SWP<Tracked> copy(weak);
    EXPECT_TRUE(copy.lock().isNull());
}

TEST_F(SSPTest, FailedCounterAllocationDeletesTheObject) {
    Tracked* raw = new Tracked(1);
    failNothrowNew = true;
    SSP<Tracked> p(raw);
    failNothrowNew = false;
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(p.useCount(), 0);
    EXPECT_EQ(liveTracked, 0);

    SSP<Tracked> q(new Tracked(2));
    failNothrowNew = true;
    q.reset(new Tracked(3));
    failNothrowNew = false;
    EXPECT_TRUE(q.isNull());
    EXPECT_EQ(liveTracked, 0);
}

TEST_F(SSPTest, OrderIsByAddressWithEmptyFirst) {
    SSP<Tracked> empty;
    SSP<Tracked> x(new Tracked);
    SSP<Tracked> y(new Tracked);
    EXPECT_TRUE(empty < x);
    EXPECT_TRUE(empty < y);
    EXPECT_FALSE(x < empty);
    EXPECT_FALSE(empty < empty);
    EXPECT_NE(x < y, y < x);
    EXPECT_EQ(x < y, reinterpret_cast<uintptr_t>(x.get()) < reinterpret_cast<uintptr_t>(y.get()));
}

TEST_F(SSPTest, SharingAsBaseOrVoidDeletesWithTheOwnType) {
    SSP<Derived> derived(new Derived);
    SSP<Tracked> base(derived);
    SSP<void> opaque(derived);
    EXPECT_EQ(derived.useCount(), 3);
    EXPECT_EQ(opaque.get(), static_cast<void*>(derived.get()));
    derived.reset();
    base.reset();
    EXPECT_EQ(liveTracked, 1);
    opaque.reset();
    EXPECT_EQ(liveTracked, 0);
}

TEST_F(SSPTest, CountsStayExactAcrossThreads) {
    SSP<Tracked> shared(new Tracked);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                SSP<Tracked> copy(shared);
                SWP<Tracked> weak(copy);
                SSP<Tracked> locked = weak.lock();
                ASSERT_FALSE(locked.isNull());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared.useCount(), 1);
}

TEST_F(SSPTest, WeakLockRacingTheLastReleaseNeverSeesADeadObject) {
    for (int round = 0; round < 200; ++round) {
        SSP<Tracked> strong(new Tracked(42));
        SWP<Tracked> weak(strong);
        std::atomic<bool> go{false};
        std::thread locker([&] {
            while (!go) {
            }
            for (int i = 0; i < 200; ++i) {
                SSP<Tracked> locked = weak.lock();
                if (locked.isNull())
                    break;
                ASSERT_EQ(locked->value, 42);
            }
        });
        go = true;
        strong.reset();
        locker.join();
        EXPECT_TRUE(weak.lock().isNull());
    }
}
