#include <gtest/gtest.h>

#include "qorix/session/SQORIXSession.h"
#include "tests/qorix/support/ModelPort.h"
#include "tests/qorix/support/RefusingAllocator.h"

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
