#include "framework/memory/SHandleHolder.h"
#include "framework/memory/SScopedPtr.h"
#include "platform/handles/Events.h"
#include "platform/handles/PlatformObject.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <vector>

using namespace VantrelFramework;

namespace {

std::vector<int> closed;

struct CountingTraits {
    using HandleType = int;
    static int invalidValue() { return -1; }
    static void close(int handle) { closed.push_back(handle); }
};

using Holder = SHandleHolder<CountingTraits>;

class HandleHolderTest : public ::testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

} // namespace

TEST_F(HandleHolderTest, ClosesExactlyOnceOnEveryPath) {
    {
        Holder invalid(-1);
        EXPECT_FALSE(invalid.isValid());
    }
    EXPECT_TRUE(closed.empty()) << "an invalid handle was closed";

    {
        Holder h(5);
        h.close();
        h.close();
    }
    EXPECT_EQ(closed, std::vector<int>({5}));

    closed.clear();
    int raw;
    {
        Holder h(6);
        raw = h.release();
        EXPECT_FALSE(h.isValid());
    }
    EXPECT_EQ(raw, 6);
    EXPECT_TRUE(closed.empty()) << "a released handle was closed";

    {
        Holder h(7);
        h.reset(8);
        EXPECT_EQ(closed, std::vector<int>({7}));
        EXPECT_EQ(h.value(), 8);
    }
    EXPECT_EQ(closed, std::vector<int>({7, 8}));
}

TEST_F(HandleHolderTest, MoveClosesTheTargetsOldHandleAtOnce) {
    Holder a(1);
    Holder b(2);
    b.moveFrom(a);
    EXPECT_EQ(closed, std::vector<int>({2}));
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(b.value(), 1);

    Holder c(3);
    c = std::move(b);
    EXPECT_EQ(closed, std::vector<int>({2, 3}));
    Holder d(std::move(c));
    EXPECT_FALSE(c.isValid());
    EXPECT_EQ(d.value(), 1);
    d.close();
    EXPECT_EQ(closed, std::vector<int>({2, 3, 1}));
}

TEST_F(HandleHolderTest, GetLetsACallFillTheHandle) {
    Holder h;
    EXPECT_FALSE(h.isValid());
    *h.get() = 11;
    EXPECT_TRUE(h.isValid());
    h.close();
    EXPECT_EQ(closed, std::vector<int>({11}));
}

TEST(HandleKinds, InvalidValuesOfEachKind) {
    // A socket holding 0 is valid (0 is a descriptor); an event holding 0 is invalid.
    SSocketHolder socketZero(0);
    EXPECT_TRUE(socketZero.isValid());
    socketZero.release();
    EXPECT_FALSE(SSocketHolder(-1).isValid());
    EXPECT_FALSE(makeEventHolder(nullptr).isValid());
    EXPECT_FALSE(makeFileHolder(INVALID_HANDLE_VALUE).isValid());
    SFileHolder fileNull(nullptr);
    EXPECT_TRUE(fileNull.isValid());
    fileNull.release();
    EXPECT_FALSE(makeModuleHolder(nullptr).isValid());
    EXPECT_FALSE(makeGlobalMemHolder(nullptr).isValid());
    EXPECT_FALSE(SAddrInfoHolder(nullptr).isValid());
    EXPECT_FALSE(makeDevInfoHolder(reinterpret_cast<HDEVINFO>(static_cast<intptr_t>(-1))).isValid());
    EXPECT_FALSE(makeRegKeyHolder(reinterpret_cast<HKEY>(static_cast<intptr_t>(-1))).isValid());
}

TEST(HandleKinds, RealHandlesAreClosedOnce) {
    unsigned liveBefore = qxLiveObjectCount();

    HANDLE event = CreateEventA(nullptr, 1, 0, nullptr);
    ASSERT_NE(event, nullptr);
    { SEventHolder holder = makeEventHolder(event); }
    EXPECT_EQ(CloseHandle(event), 0) << "the event was not closed by its holder";

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    { SSocketHolder holder = makeSocketHolder(fds[0]); }
    errno = 0;
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    closesocket(fds[1]);

    void* module = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(module, nullptr);
    { SModuleHolder holder = makeModuleHolder(module); }

    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 64);
    ASSERT_NE(block, nullptr);
    { SGlobalMemHolder holder = makeGlobalMemHolder(block); }
    EXPECT_EQ(GlobalFree(block), block) << "the block was not freed by its holder";

    void* devInfo = qxRegisterObject(new QxPlatformObject);
    void* regKey = qxRegisterObject(new QxPlatformObject);
    {
        SDevInfoHolder a = makeDevInfoHolder(devInfo);
        SRegKeyHolder b = makeRegKeyHolder(regKey);
    }
    EXPECT_EQ(SetupDiDestroyDeviceInfoList(devInfo), 0);
    EXPECT_EQ(RegCloseKey(regKey), static_cast<int32_t>(ERROR_INVALID_HANDLE));

    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &list), 0);
    { SAddrInfoHolder holder = makeAddrInfoHolder(list); }

    EXPECT_EQ(qxLiveObjectCount(), liveBefore);
}

namespace {
int scopedLive = 0;
struct Scoped {
    Scoped() { ++scopedLive; }
    ~Scoped() { --scopedLive; }
};
} // namespace

TEST(SScopedPtrTest, DeletesUnlessReleased) {
    { SScopedPtr<Scoped> p(new Scoped); }
    EXPECT_EQ(scopedLive, 0);
    { SScopedPtr<Scoped> empty(nullptr); }
    Scoped* kept;
    {
        SScopedPtr<Scoped> p(new Scoped);
        kept = p.release();
        EXPECT_EQ(p.get(), nullptr);
    }
    EXPECT_EQ(scopedLive, 1);
    delete kept;
    EXPECT_EQ(scopedLive, 0);
}
