// canDeliverPage answers as getDataBlock's own state checks would, with the same log line,
// and sends and changes nothing.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorix/session/SQORIXSession.h"
#include "tests/qorix/support/ModelPort.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {
namespace {

using QorixSim::ModelFault;
using Lines = std::vector<std::string>;

// A route to a session state and the answer canDeliverPage owes there; the model's pages are the
// same for all rows, so before and faults alone decide the state.
struct DeliveryCase {
    const char* id;
    std::vector<ModelFault> faults;
    // o open, g getDataBlock, q queryNextPage, c close(false); results not checked.
    std::string before;
    SQORIXResult result;
    // The one line the refusal logs ("" for none).
    std::string line;
};

// GoogleTest finds this by argument type and prints the id in failure messages instead of dumping
// the raw bytes of the struct.
void PrintTo(const DeliveryCase& c, std::ostream* os) {
    *os << c.id;
}

class PageDelivery : public QorixFixture, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(PageDelivery, AnswersAsGetDataBlockWouldAndSendsNothing) {
    const DeliveryCase& c = GetParam();
    // Two blocks and then one: "ogg" ends the first page, "oggq" stands before the single block of
    // the second, and "oggqgq" takes that block and finds the end of the scan.
    model.pages = {{blockOf(16, 1), blockOf(32, 2)}, {blockOf(8, 3)}};
    model.faults = c.faults;
    SmCallback callback;
    SQORIXSession session(device, &callback, settings);
    SDataBlock block;
    bool hasPage = false;
    for (char step : c.before) {
        if (step == 'o')
            session.open();
        else if (step == 'g')
            session.getDataBlock(block);
        else if (step == 'q')
            session.queryNextPage(hasPage);
        else
            session.close(false);
    }
    // Taken after the setup steps, since those send requests of their own; only growth beyond this
    // count is held against the calls below.
    const size_t requestsBefore = model.requests().size();
    log.clear();

    EXPECT_EQ(session.canDeliverPage(), c.result) << c.id;
    EXPECT_EQ(session.canDeliverPage(), c.result) << c.id << ": asking again changes nothing";
    // Two questions must log two identical lines, and a row without a line must leave the log
    // empty.
    Lines expected;
    if (!c.line.empty())
        expected = {c.line, c.line};
    EXPECT_EQ(sdkLines(), expected) << c.id;
    EXPECT_EQ(model.requests().size(), requestsBefore) << c.id;

    // getDataBlock then takes the same road: refused with the same line, or it reads.
    log.clear();
    SQORIXResult got = session.getDataBlock(block);
    if (c.result == SQORIXResult::SUCCESS) {
        // Reading needs traffic, so a growing request count shows that the earlier silence came
        // from canDeliverPage and not from a session with nothing to ask.
        EXPECT_EQ(got, SQORIXResult::SUCCESS) << c.id;
        EXPECT_GT(model.requests().size(), requestsBefore) << c.id;
    } else {
        EXPECT_EQ(got, c.result) << c.id;
        EXPECT_EQ(sdkLines(), Lines{c.line}) << c.id;
        EXPECT_EQ(model.requests().size(), requestsBefore) << c.id;
    }
}

// The text names getDataBlock even when canDeliverPage logs it; both calls are compared with the
// same constant.
const char kNotOpened[] = "[ERROR] SQORIXSession::getDataBlock: session not opened";
const char kFailed[] = "[ERROR] SQORIXSession::getDataBlock: error occured, close session and start again";
// Tries within the 60000 ms read window at 100 ms pauses.
const uint32_t kBusyTries = 600;

// Faults count requests from 1. Read 1 starts the page and Read 2 follows its first block, so a
// wrong answer to Read 2 fails the session inside the page, while a busy Read 1 fails it with no
// block delivered. Both end in the same refusal.
INSTANTIATE_TEST_SUITE_P(
    States, PageDelivery,
    ::testing::Values(DeliveryCase{"never opened", {}, "", SQORIXResult::MISUSE, kNotOpened},
                      DeliveryCase{"closed after a page", {}, "ogc", SQORIXResult::MISUSE, kNotOpened},
                      DeliveryCase{"ready", {}, "o", SQORIXResult::SUCCESS, ""},
                      DeliveryCase{"in page", {}, "og", SQORIXResult::SUCCESS, ""},
                      DeliveryCase{"next page announced", {}, "oggq", SQORIXResult::SUCCESS, ""},
                      DeliveryCase{"page ended",
                                   {},
                                   "ogg",
                                   SQORIXResult::MISUSE,
                                   "[ERROR] SQORIXSession::getDataBlock: you must call query next page"},
                      DeliveryCase{"scan ended",
                                   {},
                                   "oggqgq",
                                   SQORIXResult::MISUSE,
                                   "[ERROR] SQORIXSession::getDataBlock: scan ended"},
                      DeliveryCase{"failed in page",
                                   {ModelFault::readAnswer(2, QorixSim::StartNewFile, 16)},
                                   "og",
                                   SQORIXResult::MISUSE,
                                   kFailed},
                      DeliveryCase{"failed before the first block",
                                   {ModelFault::busy(QorixSim::kRead, 1, kBusyTries)},
                                   "og",
                                   SQORIXResult::MISUSE,
                                   kFailed}),
    [](const ::testing::TestParamInfo<DeliveryCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "never
        // opened" becomes "never_opened". Ids must stay distinct after the replacement.
        std::string name = info.param.id;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

} // namespace
} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
