#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "qorix/session/SQORIXSession.h"
#include "tests/qorix/support/ModelPort.h"

// This program's allocations of 64 MiB or more fail, as they may on a 32-bit host, and a test
// can make the next one fail.
namespace {
const std::size_t kRefusedSize = 64u << 20;
// The next allocation fails whatever its size.
bool g_refuseNext = false;

void* refusingAlloc(std::size_t size) noexcept {
    if (g_refuseNext) {
        g_refuseNext = false;
        return nullptr;
    }
    return size < kRefusedSize ? std::malloc(size == 0 ? 1 : size) : nullptr;
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = refusingAlloc(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* p = refusingAlloc(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return refusingAlloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return refusingAlloc(size);
}

// The replaced operators new take their memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {
namespace {

class LargeBlock : public QorixFixture {};

TEST_F(LargeBlock, BufferThatCannotBeHadIsAnUnknownError) {
    model.pages = {{blockOf(16, 1)}};
    model.faults.push_back(QorixSim::ModelFault::setBlockSize(1, 100000000));
    SmCallback callback;
    SQORIXSession session(device, &callback, settings);
    ASSERT_EQ(session.open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    EXPECT_EQ(session.getDataBlock(block), SQORIXResult::UNKNOWN_ERROR);
    EXPECT_TRUE(model.requestsOf(QorixSim::kReadImage).empty());
    // The session has failed and the scan no longer counts as under way.
    EXPECT_EQ(session.getDataBlock(block), SQORIXResult::MISUSE);
    EXPECT_EQ(session.close(false), SQORIXResult::SUCCESS);
    EXPECT_EQ(model.hostCancelCount(), 0u);
}

TEST_F(LargeBlock, SessionWithoutItsImplementationAnswersUnknownError) {
    SmCallback callback;
    g_refuseNext = true;
    SQORIXSession session(device, &callback, settings);
    EXPECT_FALSE(g_refuseNext);
    SDataBlock block;
    bool hasPage = false;
    SQORIXInquiryInfo info;
    EXPECT_EQ(session.open(), SQORIXResult::UNKNOWN_ERROR);
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(session.inquiry(info), SQORIXResult::UNKNOWN_ERROR);
    EXPECT_EQ(session.getDataBlock(block), SQORIXResult::UNKNOWN_ERROR);
    EXPECT_EQ(session.queryNextPage(hasPage), SQORIXResult::UNKNOWN_ERROR);
    EXPECT_EQ(session.close(false), SQORIXResult::UNKNOWN_ERROR);
    EXPECT_TRUE(model.requests().empty());
}

} // namespace
} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
