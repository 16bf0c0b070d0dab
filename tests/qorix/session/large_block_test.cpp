#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "qorix/session/SQORIXSession.h"
#include "tests/qorix/support/ModelPort.h"

// This program's allocations of 64 MiB or more fail, as they may on a 32-bit host.
namespace {
const std::size_t kRefusedSize = 64u << 20;

void* refusingAlloc(std::size_t size) noexcept {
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

} // namespace
} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
