/*
 * Drives a SQORIXSession against a modelled device and checks results, log lines and the Reads
 * that reach the device. A test fills model.pages and model.faults first, then goes through open,
 * getDataBlock until endOfFile, and queryNextPage, which either announces another page or ends the
 * scan. The transition table brings a session to a chosen state, makes one call and probes the
 * state it leaves. The later tests follow whole scans, the ways of closing and the flags that
 * noteResult keeps. Session, model and log live in the fixture, so every step builds on the ones
 * before it.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorix/session/SQORIXSession.h"
#include "qorix/session/SQORIXSessionImpl.h"
#include "tests/qorix/support/ModelPort.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {
namespace {

using QorixSim::ModelFault;
using QorixSim::ModelRequest;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// These texts are compared as whole lines, so the level tag, the method name and the spelling must
// be exactly what the session logs.
const char kNotOpened[] = "[ERROR] SQORIXSession::getDataBlock: session not opened";
const char kFailedBlock[] =
    "[ERROR] SQORIXSession::getDataBlock: error occured, close session and start again";
// A failed session answers each data call under that call's own name, hence two failure texts that
// differ only in the method.
const char kFailedQuery[] =
    "[ERROR] SQORIXSession::queryNextPage: error occured, close session and start again";
// Both this and the next text refuse getDataBlock after the last block of a page: this one before
// queryNextPage has been called, the next one once it has found no further page.
const char kQueryFirst[] = "[ERROR] SQORIXSession::getDataBlock: you must call query next page";
const char kScanEnded[] = "[ERROR] SQORIXSession::getDataBlock: scan ended";
// The answer while no block has been delivered since open. It wins over the failure text too, when
// the failure came before the first block.
const char kBlockFirst[] = "[ERROR] SQORIXSession::queryNextPage: you must call getDataBlock first";
const char kNotNow[] =
    "[ERROR] SQORIXSession::queryNextPage: cannot query next page while processing current page "
    "or after scan has ended";

// Gives a test one session over the modelled device, made on first use, with helpers to fill the
// model with pages and to read the log.
class Session : public QorixFixture {
protected:
    // Later calls return the same object, so state carries over from one session() call to the
    // next. A test that needs a session with a shorter life makes its own.
    SQORIXSession& session() {
        if (!m_session)
            m_session.reset(new SQORIXSession(device, &callback, settings));
        return *m_session;
    }

    // Pages of blocks of 16, 32, 48 ... bytes, each block with its own bytes.
    void pagesOf(std::vector<size_t> blockCounts) {
        // The seed runs on across pages and sets both size and content, so no two blocks are
        // alike: counts {1, 2} give a page of 16 bytes, then a page of 32 and 48 bytes. A block
        // delivered out of order or from the wrong page therefore shows up in a comparison.
        uint8_t seed = 1;
        for (size_t count : blockCounts) {
            QorixSim::QorixDeviceModel::Page page;
            for (size_t i = 0; i < count; ++i, ++seed)
                page.push_back(blockOf(16 * seed, seed));
            model.pages.push_back(page);
        }
    }

    // An empty log gives "" rather than calling back() on an empty vector, so a missing line fails
    // the comparison instead of crashing the test.
    std::string lastLine() const {
        Lines lines = sdkLines();
        return lines.empty() ? "" : lines.back();
    }

    // The session is given a pointer to this object. It is declared before m_session so that it is
    // destroyed after it.
    SmCallback callback;

private:
    std::unique_ptr<SQORIXSession> m_session;
};

// What the outside can tell apart about a session. The numeric values index the name table in
// stateName, so the order here and there must agree.
enum State { Closed, Ready, InPage, PageEnded, ScanEnded, Failed };

const char* stateName(State state) {
    // A new State needs its name added here at the same position, or the lookup reads the wrong
    // entry or past the end.
    const char* names[] = {"Closed", "Ready", "InPage", "PageEnded", "ScanEnded", "Failed"};
    return names[state];
}

// One row of the state table: how to reach a state, the single call made there, and all that must
// be seen during and after it.
struct TransitionCase {
    const char* id;
    // Block counts handed to pagesOf: {1, 2} is a page of one block followed by a page of two.
    std::vector<size_t> pages;
    std::vector<ModelFault> faults;
    // Calls that reach the starting state: o open, g getDataBlock, q queryNextPage, each succeeding;
    // G a getDataBlock whose result does not matter.
    std::string before;
    // The call under test: o, g, q or c (close with its host cancel).
    char call;
    SQORIXResult result;
    // The call's last line on the QORIX channel ("" when it logs nothing).
    std::string line;
    // Not compared directly; it selects the probe calls whose refusals tell the states apart.
    State to;
    // Host-cancel Reads that a close(false) sends afterwards.
    uint32_t hostCancels;
    // 1 or 0 is the value a successful query must store. Queries that are refused or fail also
    // carry -1, and their output is then left unchecked.
    int hasPage; // -1: not a queryNextPage
};

// Puts the row's id in failure messages; GoogleTest would otherwise dump the struct's bytes.
void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.id;
}

class StateTable : public Session, public ::testing::WithParamInterface<TransitionCase> {};

// Runs a row in four stages: reach the state, make the call, probe the resulting state, then close
// and count host cancels. The stages share one session, so the probes must not disturb what the
// closing stage counts.
TEST_P(StateTable, Transition) {
    const TransitionCase& c = GetParam();
    pagesOf(c.pages);
    model.faults = c.faults;
    SQORIXSession& s = session();
    SDataBlock block;
    bool hasPage = false;
    for (char step : c.before) {
        // Used where the setup call itself runs into the planned fault, so demanding success would
        // stop the row before its real call.
        if (step == 'G') {
            s.getDataBlock(block);
            continue;
        }
        // Any letter other than o, g or G ends up as queryNextPage, so a mistyped step would
        // silently become a query.
        SQORIXResult result = step == 'o'   ? s.open()
                              : step == 'g' ? s.getDataBlock(block)
                                            : s.queryNextPage(hasPage);
        // Stops the row at once, because a check made from the wrong starting state would say
        // nothing.
        ASSERT_EQ(result, SQORIXResult::SUCCESS) << c.id << ": step " << step;
    }
    // Drops what the setup logged, so the line checks below see the tested call alone.
    log.clear();

    // Starts the output at the opposite of the expected value: true when 0 is expected, false when
    // 1 is. A query that succeeds without writing it then fails the check.
    hasPage = !c.hasPage;
    SQORIXResult result = c.call == 'o'   ? s.open()
                          : c.call == 'g' ? s.getDataBlock(block)
                          : c.call == 'q' ? s.queryNextPage(hasPage)
                                          : s.close(false);
    EXPECT_EQ(result, c.result) << c.id << ": " << qorixResultName(result);
    if (c.line.empty()) {
        EXPECT_TRUE(sdkLines("SQORIXSession").empty()) << c.id << ": " << lastLine();
    } else {
        // Only the last line is fixed by the row; lines logged before it during the same call are
        // allowed.
        EXPECT_EQ(sdkLines("SQORIXSession").back(), c.line) << c.id;
    }
    if (c.hasPage >= 0) {
        EXPECT_EQ(hasPage, c.hasPage == 1) << c.id;
    }

    // What the state refuses, and whether the scan counts as under way.
    log.clear();
    SDataBlock probe;
    bool probeHasPage = false;
    // Refused calls leave the state as it was, which is why two probes can follow each other and
    // the close below still meets the state named by the row.
    switch (c.to) {
    case Closed:
        EXPECT_FALSE(s.isOpen()) << c.id;
        EXPECT_EQ(s.getDataBlock(probe), SQORIXResult::MISUSE) << c.id;
        EXPECT_EQ(lastLine(), kNotOpened) << c.id;
        break;
    // Refusal with the "getDataBlock first" text marks a session that is open but has delivered
    // nothing.
    case Ready:
        EXPECT_EQ(s.queryNextPage(probeHasPage), SQORIXResult::MISUSE) << c.id;
        EXPECT_EQ(lastLine(), kBlockFirst) << c.id;
        break;
    case InPage:
        EXPECT_EQ(s.queryNextPage(probeHasPage), SQORIXResult::MISUSE) << c.id;
        EXPECT_EQ(lastLine(), kNotNow) << c.id;
        // This probe really reads a block and may finish the page: in "in page block continues" it
        // takes the third block of three. The host-cancel count stays right, since a page just
        // ended still needs one cancel.
        EXPECT_EQ(s.getDataBlock(probe), SQORIXResult::SUCCESS) << c.id;
        break;
    case PageEnded:
        EXPECT_EQ(s.getDataBlock(probe), SQORIXResult::MISUSE) << c.id;
        EXPECT_EQ(lastLine(), kQueryFirst) << c.id;
        break;
    case ScanEnded:
        EXPECT_EQ(s.getDataBlock(probe), SQORIXResult::MISUSE) << c.id;
        EXPECT_EQ(lastLine(), kScanEnded) << c.id;
        EXPECT_EQ(s.queryNextPage(probeHasPage), SQORIXResult::MISUSE) << c.id;
        EXPECT_EQ(lastLine(), kNotNow) << c.id;
        break;
    case Failed:
        // A failure does not close the session. It stays open and refuses data until close is
        // called.
        EXPECT_TRUE(s.isOpen()) << c.id;
        EXPECT_EQ(s.getDataBlock(probe), SQORIXResult::MISUSE) << c.id;
        // Only getDataBlock is probed here, because queryNextPage answers with the "getDataBlock
        // first" text when the failure came before any block.
        EXPECT_EQ(lastLine(), kFailedBlock) << c.id;
        break;
    }
    // Closing works from every open state, the failed one included, and is refused only when the
    // session is already closed.
    EXPECT_EQ(s.close(false), c.to == Closed ? SQORIXResult::MISUSE : SQORIXResult::SUCCESS)
        << c.id << " from " << stateName(c.to);
    // The count covers the whole row. In "in page close" the one cancel comes from the tested
    // call, and the refused close above adds none.
    EXPECT_EQ(model.hostCancelCount(), c.hostCancels) << c.id;
}

const std::vector<ModelFault> kNone;
// Tries within the 60000 ms read window at 100 ms pauses; the host-cancel Read after them is answered.
const uint32_t kBusyTries = 600;

// Faults are numbered per command from 1. The first block takes Read 1, ReadImage 1 and Read 2;
// each further block takes one ReadImage and one Read. So in a page of three blocks, Read 3
// belongs to the second getDataBlock, while after a page of one block Read 3 is the one
// queryNextPage sends. Whether a failed row expects a host cancel depends on the error: running
// out of busy tries in mid page leaves the scan under way and needs one, whereas a timeout, a
// device cancel or a protocol error needs none.
INSTANTIATE_TEST_SUITE_P(
    All, StateTable,
    ::testing::Values(
        TransitionCase{"closed open", {1}, kNone, "", 'o', SQORIXResult::SUCCESS, "", Ready, 0, -1},
        TransitionCase{"closed open fails",
                       {1},
                       {ModelFault::deviceCancel(QorixSim::kInquiry, 1)},
                       "",
                       'o',
                       SQORIXResult::DEVICE_CANCEL,
                       "",
                       Closed,
                       0,
                       -1},
        TransitionCase{"closed block", {1}, kNone, "", 'g', SQORIXResult::MISUSE, kNotOpened, Closed, 0, -1},
        TransitionCase{"closed query",
                       {1},
                       kNone,
                       "",
                       'q',
                       SQORIXResult::MISUSE,
                       "[ERROR] SQORIXSession::queryNextPage: session not opened",
                       Closed,
                       0,
                       -1},
        TransitionCase{"closed close", {1}, kNone, "", 'c', SQORIXResult::MISUSE, "", Closed, 0, -1},
        TransitionCase{"ready open",
                       {1},
                       kNone,
                       "o",
                       'o',
                       SQORIXResult::MISUSE,
                       "[ERROR] SQORIXSession::open: already opened",
                       Ready,
                       0,
                       -1},
        TransitionCase{
            "ready block continues", {3}, kNone, "o", 'g', SQORIXResult::SUCCESS, "", InPage, 1, -1},
        TransitionCase{
            "ready block ends page", {1}, kNone, "o", 'g', SQORIXResult::SUCCESS, "", PageEnded, 1, -1},
        TransitionCase{"ready first read not start",
                       {1},
                       {ModelFault::readAnswer(1, QorixSim::ContinueData, 16)},
                       "o",
                       'g',
                       SQORIXResult::PROTOCOL_ERROR,
                       "[ERROR] SQORIXSession::getDataBlock: StartNewFile expected",
                       Failed,
                       0,
                       -1},
        TransitionCase{"ready query", {1}, kNone, "o", 'q', SQORIXResult::MISUSE, kBlockFirst, Ready, 0, -1},
        // A first Read that fails leaves the scan not under way.
        TransitionCase{"ready first read fails",
                       {1},
                       {ModelFault::noReply(QorixSim::kRead, 1)},
                       "o",
                       'g',
                       SQORIXResult::DEVICE_TIMEOUT,
                       "",
                       Failed,
                       0,
                       -1},
        // queryNextPage asks for the first block before it looks at the failure.
        TransitionCase{"failed before first block query",
                       {1},
                       {ModelFault::busy(QorixSim::kRead, 1, kBusyTries)},
                       "oG",
                       'q',
                       SQORIXResult::MISUSE,
                       kBlockFirst,
                       Failed,
                       0,
                       -1},
        TransitionCase{
            "in page block continues", {3}, kNone, "og", 'g', SQORIXResult::SUCCESS, "", InPage, 1, -1},
        TransitionCase{
            "in page block ends page", {2}, kNone, "og", 'g', SQORIXResult::SUCCESS, "", PageEnded, 1, -1},
        TransitionCase{"in page start new file",
                       {3},
                       {ModelFault::readAnswer(3, QorixSim::StartNewFile, 16)},
                       "og",
                       'g',
                       SQORIXResult::PROTOCOL_ERROR,
                       "[ERROR] SQORIXSession::getDataBlock: StartNewFile is unexpected",
                       Failed,
                       0,
                       -1},
        TransitionCase{"in page end of scan",
                       {3},
                       {ModelFault::readAnswer(3, QorixSim::EndOfScan, 0)},
                       "og",
                       'g',
                       SQORIXResult::PROTOCOL_ERROR,
                       "[ERROR] SQORIXSession::getDataBlock: EndOfScan is unexpected",
                       Failed,
                       0,
                       -1},
        TransitionCase{"in page query", {3}, kNone, "og", 'q', SQORIXResult::MISUSE, kNotNow, InPage, 1, -1},
        TransitionCase{"in page block times out",
                       {3},
                       {ModelFault::noReply(QorixSim::kReadImage, 2)},
                       "og",
                       'g',
                       SQORIXResult::DEVICE_TIMEOUT,
                       "",
                       Failed,
                       0,
                       -1},
        TransitionCase{"in page busy past window",
                       {3},
                       {ModelFault::busy(QorixSim::kRead, 3, kBusyTries)},
                       "og",
                       'g',
                       SQORIXResult::BUSY,
                       "",
                       Failed,
                       1,
                       -1},
        TransitionCase{"in page device cancel",
                       {3},
                       {ModelFault::deviceCancel(QorixSim::kRead, 3)},
                       "og",
                       'g',
                       SQORIXResult::DEVICE_CANCEL,
                       "",
                       Failed,
                       0,
                       -1},
        TransitionCase{"in page close", {3}, kNone, "og", 'c', SQORIXResult::SUCCESS, "", Closed, 1, -1},
        TransitionCase{
            "page ended block", {1}, kNone, "og", 'g', SQORIXResult::MISUSE, kQueryFirst, PageEnded, 1, -1},
        TransitionCase{
            "page ended next page", {1, 2}, kNone, "og", 'q', SQORIXResult::SUCCESS, "", InPage, 1, 1},
        TransitionCase{
            "page ended end of scan", {1}, kNone, "og", 'q', SQORIXResult::SUCCESS, "", ScanEnded, 0, 0},
        TransitionCase{"page ended continue data",
                       {1},
                       {ModelFault::readAnswer(3, QorixSim::ContinueData, 16)},
                       "og",
                       'q',
                       SQORIXResult::PROTOCOL_ERROR,
                       "[ERROR] SQORIXSession::queryNextPage: ContinueData is unexpected",
                       Failed,
                       0,
                       -1},
        TransitionCase{"page ended end of file",
                       {1},
                       {ModelFault::readAnswer(3, QorixSim::EndOfFile, 0)},
                       "og",
                       'q',
                       SQORIXResult::PROTOCOL_ERROR,
                       "[ERROR] SQORIXSession::queryNextPage: EndOfFile is unexpected",
                       Failed,
                       0,
                       -1},
        TransitionCase{"page ended read fails",
                       {1},
                       {ModelFault::noReply(QorixSim::kRead, 3)},
                       "og",
                       'q',
                       SQORIXResult::DEVICE_TIMEOUT,
                       "",
                       Failed,
                       0,
                       -1},
        TransitionCase{
            "scan ended block", {1}, kNone, "ogq", 'g', SQORIXResult::MISUSE, kScanEnded, ScanEnded, 0, -1},
        TransitionCase{
            "scan ended query", {1}, kNone, "ogq", 'q', SQORIXResult::MISUSE, kNotNow, ScanEnded, 0, -1},
        TransitionCase{"scan ended close", {1}, kNone, "ogq", 'c', SQORIXResult::SUCCESS, "", Closed, 0, -1},
        TransitionCase{"failed block",
                       {3},
                       {ModelFault::readAnswer(3, QorixSim::StartNewFile, 16)},
                       "ogG",
                       'g',
                       SQORIXResult::MISUSE,
                       kFailedBlock,
                       Failed,
                       0,
                       -1},
        TransitionCase{"failed query",
                       {3},
                       {ModelFault::readAnswer(3, QorixSim::StartNewFile, 16)},
                       "ogG",
                       'q',
                       SQORIXResult::MISUSE,
                       kFailedQuery,
                       Failed,
                       0,
                       -1},
        TransitionCase{"failed but scanning query",
                       {3},
                       {ModelFault::busy(QorixSim::kRead, 3, kBusyTries)},
                       "ogG",
                       'q',
                       SQORIXResult::MISUSE,
                       kFailedQuery,
                       Failed,
                       1,
                       -1}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) {
        // GoogleTest takes only letters, digits and underscores here, and names must be unique:
        // "closed open" runs as closed_open, so no other id may turn into the same text.
        std::string name = info.param.id;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// Checks that a failure sticks for both data calls and that close followed by open is the way out
// of it.
TEST_F(Session, FailedSessionRefusesBothDataCalls) {
    pagesOf({3});
    model.faults.push_back(ModelFault::readAnswer(3, QorixSim::EndOfScan, 0));
    SDataBlock block;
    bool hasPage = false;
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    // The planned EndOfScan answers the Read that follows the second block, where the page still
    // has a third one to come.
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::PROTOCOL_ERROR);
    log.clear();
    EXPECT_EQ(session().queryNextPage(hasPage), SQORIXResult::MISUSE);
    EXPECT_EQ(session().getDataBlock(block), SQORIXResult::MISUSE);
    EXPECT_EQ(sdkLines(), (Lines{kFailedQuery, kFailedBlock}));

    // Closing clears the failure; a new open inquires again and the flow starts afresh.
    EXPECT_EQ(session().close(false), SQORIXResult::SUCCESS);
    // The protocol error had already ended the scan for the session, so close has nothing to
    // cancel on the device.
    EXPECT_EQ(model.hostCancelCount(), 0u);
    EXPECT_EQ(session().open(), SQORIXResult::SUCCESS);
    // One inquiry for each open: what the first one learned is not reused.
    EXPECT_EQ(model.requestsOf(QorixSim::kInquiry).size(), 2u);
    // Getting the "getDataBlock first" text again shows that reopening also reset the memory of
    // blocks delivered earlier.
    EXPECT_EQ(session().queryNextPage(hasPage), SQORIXResult::MISUSE);
    EXPECT_EQ(lastLine(), kBlockFirst);
}

TEST_F(Session, PageOfThreeBlocksThenEndOfScan) {
    pagesOf({3});
    // Bit 0 is clear, so open must go ahead without a key exchange; the last check of this test
    // confirms that none was sent.
    model.inquiryFlags = 0x02;
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    EXPECT_TRUE(session().isOpen());
    for (size_t i = 0; i < 3; ++i) {
        SDataBlock block;
        ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS) << i;
        EXPECT_EQ(block.data, model.pages[0][i]) << i;
        // The session can mark the last block as it hands it out because it has already read the
        // answer that follows the block's data.
        EXPECT_EQ(block.endOfFile, i == 2) << i;
    }
    // Starts true so that the false below can only come from the call.
    bool hasPage = true;
    EXPECT_EQ(session().queryNextPage(hasPage), SQORIXResult::SUCCESS);
    EXPECT_FALSE(hasPage);
    SDataBlock block;
    EXPECT_EQ(session().getDataBlock(block), SQORIXResult::MISUSE);
    EXPECT_EQ(lastLine(), kScanEnded);

    // Turns the traffic into one letter per request, with Q for whatever is not on endpoint zero,
    // a Read or a ReadImage.
    std::string order;
    for (const ModelRequest& request : model.requests())
        order += request.endpointZero                      ? 'E'
                 : request.command == QorixSim::kRead      ? 'R'
                 : request.command == QorixSim::kReadImage ? 'I'
                                                           : 'Q';
    // After EQ, the first block costs RIR, the second and third IR each, and the query one R. The
    // refused getDataBlock at the end adds nothing, so a session that read on after the end of the
    // scan would lengthen the string.
    EXPECT_EQ(order, "EQRIRIRIRR");
    EXPECT_TRUE(model.requestsOf(QorixSim::kExchangePublicKey).empty());
}

// With a single block per page, the first block of a page is also its last, so endOfFile must be
// set both on the very first block and on the first one after a query.
TEST_F(Session, TwoPagesOneBlockEach) {
    pagesOf({1, 1});
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    bool hasPage = false;
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_TRUE(block.endOfFile);
    ASSERT_EQ(session().queryNextPage(hasPage), SQORIXResult::SUCCESS);
    EXPECT_TRUE(hasPage);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_EQ(block.data, model.pages[1][0]);
    EXPECT_TRUE(block.endOfFile);
    ASSERT_EQ(session().queryNextPage(hasPage), SQORIXResult::SUCCESS);
    EXPECT_FALSE(hasPage);
}

// The data manager hands the same block object back for every block of a page; whatever that
// object held before (a longer block, a shorter one), it then holds exactly the new block.
TEST_F(Session, OneBlockObjectThroughBlocksOfChangingSizes) {
    // Neighbouring sizes jump up and down, from 4096 to 16 and from 70000 to 3, and 4099, 1 and 3
    // are not multiples of 16, so leftovers of a longer block or a rounded length would be seen.
    const std::vector<size_t> sizes = {48, 4096, 16, 4099, 1, 4096, 70000, 3};
    QorixSim::QorixDeviceModel::Page page;
    for (size_t i = 0; i < sizes.size(); ++i)
        page.push_back(blockOf(sizes[i], static_cast<uint8_t>(i + 1)));
    model.pages = {page, {blockOf(32, 99)}};
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    // Leaves 100 foreign bytes in the object before the first block of 48; appending to them, or
    // keeping the last 52, would fail the first comparison.
    block.data = blockOf(100, 0xEE);
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS) << i;
        EXPECT_EQ(block.data, page[i]) << i;
        EXPECT_EQ(block.endOfFile, i + 1 == sizes.size()) << i;
    }
    // A block object of its own for the next page, as the data manager makes one per page.
    bool hasPage = false;
    ASSERT_EQ(session().queryNextPage(hasPage), SQORIXResult::SUCCESS);
    ASSERT_TRUE(hasPage);
    SDataBlock next;
    ASSERT_EQ(session().getDataBlock(next), SQORIXResult::SUCCESS);
    EXPECT_EQ(next.data, model.pages[1][0]);
    EXPECT_EQ(block.data, page.back()) << "the earlier block stays as it was handed out";
}

// This program never starts the crypto layer, so the crypto session of the key exchange
// cannot open: the device is asked for nothing more and the session stays closed.
TEST_F(Session, KeyExchangeStopsWhenTheCryptoSessionCannotOpen) {
    pagesOf({1});
    // Bit 0 asks for the key exchange, which is what sets this open apart from the one with flags
    // 0x02.
    model.inquiryFlags = 0x03;
    EXPECT_EQ(session().open(), SQORIXResult::SECURITY_ERROR);
    EXPECT_FALSE(session().isOpen());
    EXPECT_EQ(lastLine(), "[ERROR] SQORIXSession::open: can't open Trisk session");
    EXPECT_TRUE(model.requestsOf(QorixSim::kExchangePublicKey).empty());
    // A failed open leaves nothing to close, so the caller gets the same refusal as on a session
    // that was never opened.
    EXPECT_EQ(session().close(false), SQORIXResult::MISUSE);
}

TEST_F(Session, InquiryReportsTheFlags) {
    // 0xFD is 11111101 in binary: bit 0 is set and bit 1 alone is clear. The two fields must
    // therefore come out different, which catches mixed-up bits.
    model.inquiryFlags = 0xFD;
    SQORIXInquiryInfo info;
    EXPECT_EQ(session().inquiry(info), SQORIXResult::SUCCESS);
    EXPECT_TRUE(info.keyExchangeRequired);
    EXPECT_FALSE(info.flagBit1);
    // An inquiry can be made without open and does not open the session as a side effect.
    EXPECT_FALSE(session().isOpen());
}

TEST_F(Session, CloseInMidPageSendsOneHostCancelRead) {
    pagesOf({3});
    SDataBlock block;
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    // Counted after the first block, so the one further write must come from close.
    size_t before = writes().size();
    EXPECT_EQ(session().close(false), SQORIXResult::SUCCESS);
    std::vector<std::vector<uint8_t>> sent = writes();
    ASSERT_EQ(sent.size(), before + 1);
    // The request is five bytes followed by zeros up to 255 bytes. Comparing the whole write also
    // catches stray bytes in the padding.
    Bytes expected{0x1B, 0xAA, 0x28, 0xFB, 0x01};
    expected.resize(255, 0);
    EXPECT_EQ(sent.back(), expected);
    EXPECT_FALSE(session().isOpen());

    // A second close is refused and sends nothing.
    EXPECT_EQ(session().close(false), SQORIXResult::MISUSE);
    EXPECT_EQ(writes().size(), before + 1);
}

// Passing true to close skips the host cancel even in mid page, where passing false would send
// one; the call still succeeds.
TEST_F(Session, CloseWithoutHostCancel) {
    pagesOf({3});
    SDataBlock block;
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    size_t before = writes().size();
    EXPECT_EQ(session().close(true), SQORIXResult::SUCCESS);
    EXPECT_EQ(writes().size(), before);
    EXPECT_EQ(model.hostCancelCount(), 0u);
}

TEST_F(Session, DestructionInMidPageSendsNoHostCancel) {
    pagesOf({3});
    {
        // A session of its own in an inner scope, so that its destructor has run before the count
        // is checked. The fixture's session would live until after the test body.
        SQORIXSession scoped(device, &callback, settings);
        SDataBlock block;
        ASSERT_EQ(scoped.open(), SQORIXResult::SUCCESS);
        ASSERT_EQ(scoped.getDataBlock(block), SQORIXResult::SUCCESS);
    }
    EXPECT_EQ(model.hostCancelCount(), 0u);
}

TEST_F(Session, FailedHostCancelIsCloseResult) {
    pagesOf({3});
    // The first block uses Reads 1 and 2, so the third Read, which meets the fault, is the host
    // cancel itself.
    model.faults.push_back(ModelFault::deviceCancel(QorixSim::kRead, 3));
    SDataBlock block;
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_EQ(session().close(false), SQORIXResult::DEVICE_CANCEL);
    EXPECT_EQ(lastLine(), "[WARNING] SQORIXSession::close: host cancel failed: DEVICE_CANCEL");
    // The error is reported but does not keep the session open, so a caller must not try to close
    // it again.
    EXPECT_FALSE(session().isOpen());
    EXPECT_EQ(model.hostCancelCount(), 1u);
    // Sent once, without busy retry.
    EXPECT_EQ(model.requestsOf(QorixSim::kRead).size(), 3u);
}

// The code is held as a plain number so that rows can go through the values in order and reach
// 0xFFFFFFFF.
struct NoteCase {
    uint32_t result;
    bool scanningAfter;
    bool errorAfter;
};

TEST_F(Session, NoteResult) {
    // Three groups: 0 and 4 change nothing; 2, 5 and 7 record an error but keep the scan under
    // way; every other row records an error and ends the scan. The scanning flag matters later, as
    // it goes with the host cancel that close sends.
    const NoteCase rows[] = {
        {0, true, false},  {1, false, true},  {2, true, true},   {3, false, true},         {4, true, false},
        {5, true, true},   {6, false, true},  {7, true, true},   {8, false, true},         {9, false, true},
        {10, false, true}, {11, false, true}, {12, false, true}, {0xFFFFFFFF, false, true}};
    for (const NoteCase& row : rows) {
        // Made anew for each row, because an error or an ended scan left by one result would
        // falsify the next.
        Inner::SQORIXSessionImpl impl(device, &callback, settings);
        impl.opened = true;
        impl.scanning = true;
        SQORIXResult result = static_cast<SQORIXResult>(row.result);
        // The result is handed back unchanged, so a caller can note it and return it in one
        // expression.
        EXPECT_EQ(impl.noteResult(result), result) << row.result;
        EXPECT_EQ(impl.scanning, row.scanningAfter) << row.result;
        EXPECT_EQ(impl.errorOccurred, row.errorAfter) << row.result;
        EXPECT_TRUE(impl.opened);
        // Noting a result must not count as having started a page, nor close the session.
        EXPECT_TRUE(impl.firstPage);
    }
}

// A stop request is used up by the call that honours it: shouldContinue returns false once, puts
// stopRequested back to 0, and the next call goes on. A second stop has to be requested again.
TEST(SmCallbackTest, StopsOnceWhenAsked) {
    SmCallback callback;
    Common::SCallbackInfo info(0, 10, 100);
    EXPECT_TRUE(callback.shouldContinue(info));
    callback.stopRequested = 1;
    EXPECT_FALSE(callback.shouldContinue(info));
    EXPECT_EQ(callback.stopRequested, 0);
    EXPECT_TRUE(callback.shouldContinue(info));
}

} // namespace
} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
