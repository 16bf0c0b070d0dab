#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorix/protocol/SQORIXProtocol.h"
#include "tests/qorix/support/ModelPort.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {
namespace {

using Common::SCallbackInfo;
using Common::SDeviceResult;
using Common::SPortResult;
using Common::Testing::FakePortCall;
using Common::Testing::FakePortStep;
using Inner::SQORIXExchangePublicKeyRequest;
using Inner::SQORIXExchangePublicKeyResponse;
using Inner::SQORIXInquiryResponse;
using Inner::SQORIXProtocol;
using Inner::SQORIXReadRequest;
using Inner::SQORIXReadResponse;
using QorixSim::EndpointZeroMode;
using QorixSim::ModelFault;
using QorixSim::WakeAnswer;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

class ScriptedCallback : public Common::ISCallback {
public:
    bool shouldContinue(const SCallbackInfo& info) override {
        asked.push_back(info);
        return stopAt == 0 || asked.size() < stopAt;
    }

    std::vector<SCallbackInfo> asked;
    // The question (1-based) answered with stop; 0 never.
    size_t stopAt = 0;
};

class Protocol : public QorixFixture {
protected:
    SQORIXProtocol& protocol() {
        if (!m_protocol)
            m_protocol.reset(new SQORIXProtocol(&device, &callback, settings));
        return *m_protocol;
    }

    std::vector<FakePortCall> endpointZeroCalls() const {
        return script->callsOf(FakePortCall::EndpointZero);
    }

    ScriptedCallback callback;

private:
    std::unique_ptr<SQORIXProtocol> m_protocol;
};

TEST(QORIXResult, NamesAndDeviceResults) {
    const char* names[] = {"SUCCESS",         "DEVICE_CANCEL",  "USER_CANCEL",
                           "UNKNOWN_ERROR",   "MISUSE",         "BUSY",
                           "PROTOCOL_ERROR",  "SECURITY_ERROR", "DEVICE_ACCESS_ERROR",
                           "DEVICE_IO_ERROR", "DEVICE_TIMEOUT", "NOT_SUPPORTED"};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_STREQ(qorixResultName(i), names[i]) << i;
    EXPECT_STREQ(qorixResultName(12u), "UNDEFINED");
    EXPECT_STREQ(qorixResultName(0xFFFFFFFFu), "UNDEFINED");

    struct {
        uint32_t device;
        SQORIXResult expected;
    } rows[] = {{0, SQORIXResult::SUCCESS},
                {1, SQORIXResult::UNKNOWN_ERROR},
                {2, SQORIXResult::MISUSE},
                {3, SQORIXResult::NOT_SUPPORTED},
                {4, SQORIXResult::DEVICE_ACCESS_ERROR},
                {5, SQORIXResult::DEVICE_TIMEOUT},
                {6, SQORIXResult::DEVICE_IO_ERROR},
                {7, SQORIXResult::UNKNOWN_ERROR},
                {99, SQORIXResult::UNKNOWN_ERROR}};
    for (const auto& row : rows)
        EXPECT_EQ(toQORIXResult(static_cast<SDeviceResult>(row.device)), row.expected) << row.device;
}

// The endpoint-zero answers that send the inquiry down the bulk path.
struct FallbackCase {
    const char* id;
    EndpointZeroMode mode;
    const char* line;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.id;
}

class InquiryFallback : public Protocol, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(InquiryFallback, GoesToTheBulkForm) {
    const FallbackCase& c = GetParam();
    model.endpointZeroMode = c.mode;
    model.inquiryFlags = 0x02;
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::SUCCESS) << c.id;

    std::vector<FakePortCall> ep0 = endpointZeroCalls();
    ASSERT_EQ(ep0.size(), 1u) << c.id;
    EXPECT_EQ(ep0[0].bmRequestType, 0xC1);
    EXPECT_EQ(ep0[0].bRequest, 0xAA);
    EXPECT_EQ(ep0[0].wValue, 0);
    EXPECT_EQ(ep0[0].wIndex, 0xFF00);
    EXPECT_EQ(ep0[0].length, 255u);
    EXPECT_EQ(ep0[0].timeoutMs, 5000u);
    EXPECT_EQ(writes(), (std::vector<Bytes>{{0x1B, 0xAA, 0x12, 0x00}})) << c.id;
    EXPECT_EQ(sdkLines(), (Lines{c.line, "[SUCCESS] SQORIXProtocol::inquiry"})) << c.id;
    EXPECT_FALSE(response.info.keyExchangeRequired);
    EXPECT_TRUE(response.info.flagBit1);
}

INSTANTIATE_TEST_SUITE_P(
    All, InquiryFallback,
    ::testing::Values(
        FallbackCase{
            "port", EndpointZeroMode::NotSupported,
            "[ERROR] SQORIXProtocol::executeCommand: device requestOnEndPointZero error: NOT_SUPPORTED"},
        FallbackCase{"tag", EndpointZeroMode::NotSupportedTag,
                     "[INFO] SQORIXProtocol::executeCommand: requestOnEndPointZero not supported"},
        FallbackCase{"empty", EndpointZeroMode::Empty,
                     "[INFO] SQORIXProtocol::executeCommand: requestOnEndPointZero not supported"}));

TEST_F(Protocol, BulkInquiryResultIsTheInquiryResult) {
    model.faults.push_back(ModelFault::deviceCancel(QorixSim::kInquiry, 1));
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::DEVICE_CANCEL);
    EXPECT_EQ(sdkLines("inquiry"), (Lines{"[ERROR] SQORIXProtocol::inquiry: command failed: DEVICE_CANCEL"}));
}

TEST_F(Protocol, EndpointZeroInquiryAnswersWithoutBulk) {
    model.endpointZeroMode = EndpointZeroMode::Inquiry;
    model.inquiryFlags = 0x01;
    // The control request waits as long as the device's reads do.
    ASSERT_TRUE(device.setReadTimeout(1234));
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::SUCCESS);
    EXPECT_TRUE(response.info.keyExchangeRequired);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(callback.asked.size(), 1u);
    std::vector<FakePortCall> ep0 = endpointZeroCalls();
    ASSERT_EQ(ep0.size(), 1u);
    EXPECT_EQ(ep0[0].timeoutMs, 1234u);
}

TEST_F(Protocol, BusyInquiryKeepsToTheCommandWindow) {
    model.faults.push_back(ModelFault::busy(QorixSim::kInquiry, 1, 1000));
    settings.commandBusyWindow = 300;
    settings.commandBusySleep = 100;
    settings.readBusyWindow = 60000;
    settings.readBusySleep = 7;
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::BUSY);
    std::vector<uint32_t> ticks = writeTicks(QorixSim::kInquiry);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[1] - ticks[0], 100u);
    EXPECT_EQ(ticks[2] - ticks[1], 100u);
    EXPECT_EQ(sdkLines().back(), "[ERROR] SQORIXProtocol::inquiry: command failed: BUSY");
}

TEST_F(Protocol, SleepingDeviceIsWokenAndAskedAgain) {
    model.endpointZeroMode = EndpointZeroMode::Sleeping;
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::SUCCESS);

    std::vector<FakePortCall> ep0 = endpointZeroCalls();
    ASSERT_EQ(ep0.size(), 3u);
    EXPECT_EQ(ep0[1].bmRequestType, 0xC1);
    EXPECT_EQ(ep0[1].bRequest, 0x99);
    EXPECT_EQ(ep0[1].wValue, 0);
    EXPECT_EQ(ep0[1].wIndex, 0);
    EXPECT_EQ(ep0[1].length, 8u);
    EXPECT_EQ(ep0[2].bRequest, 0xAA);
    // The pause of the command busy sleep before the inquiry goes out again.
    EXPECT_EQ(ep0[2].tick - ep0[1].tick, settings.commandBusySleep);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(sdkLines(), (Lines{"[WARNING] SQORIXProtocol::executeCommand: device left MPS mode",
                                 "[SUCCESS] SQORIXProtocol::inquiry"}));
}

struct WakeCase {
    const char* id;
    std::vector<WakeAnswer> answers;
    uint32_t windowMs;
    size_t stopAt;
    SQORIXResult expected;
    // The wake error line ("" for none).
    const char* line;
};

void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.id;
}

class WakeFailure : public Protocol, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WakeFailure, MapsToItsResult) {
    const WakeCase& c = GetParam();
    model.endpointZeroMode = EndpointZeroMode::Sleeping;
    model.wakeAnswers.assign(c.answers.begin(), c.answers.end());
    settings.commandBusyWindow = c.windowMs;
    callback.stopAt = c.stopAt;
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), c.expected) << c.id;
    Lines expected;
    if (c.line[0] != '\0')
        expected.push_back(c.line);
    expected.push_back(std::string("[ERROR] SQORIXProtocol::inquiry: command failed: ") +
                       qorixResultName(c.expected));
    EXPECT_EQ(sdkLines(), expected) << c.id;
    EXPECT_TRUE(writes().empty()) << c.id;
}

const std::vector<WakeAnswer> kSilent{WakeAnswer::Timeout, WakeAnswer::Timeout, WakeAnswer::Timeout,
                                      WakeAnswer::Timeout, WakeAnswer::Timeout, WakeAnswer::Timeout,
                                      WakeAnswer::Timeout, WakeAnswer::Timeout, WakeAnswer::Timeout};

INSTANTIATE_TEST_SUITE_P(
    All, WakeFailure,
    ::testing::Values(WakeCase{"short answer",
                               {WakeAnswer::Short},
                               60000,
                               0,
                               SQORIXResult::UNKNOWN_ERROR,
                               "[ERROR] SQORIXProtocol::executeCommand: MPS WAKE device error: UNKNOWN"},
                      WakeCase{"wrong answer",
                               {WakeAnswer::Wrong},
                               60000,
                               0,
                               SQORIXResult::UNKNOWN_ERROR,
                               "[ERROR] SQORIXProtocol::executeCommand: MPS WAKE device error: UNKNOWN"},
                      WakeCase{"three time-outs", kSilent, 60000, 0, SQORIXResult::DEVICE_TIMEOUT,
                               "[ERROR] SQORIXProtocol::executeCommand: MPS WAKE device error: TIMEOUT"},
                      WakeCase{"window runs out", kSilent, 3000, 0, SQORIXResult::BUSY, ""},
                      WakeCase{"session stops", kSilent, 60000, 2, SQORIXResult::USER_CANCEL, ""}));

TEST_F(Protocol, WakeQuestionsCarryTheLoopsElapsedTime) {
    model.endpointZeroMode = EndpointZeroMode::Sleeping;
    model.wakeAnswers.assign(kSilent.begin(), kSilent.begin() + 3);
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::SUCCESS);
    // The loop's own question, one after the timed-out attempt, the loop's again.
    ASSERT_EQ(callback.asked.size(), 3u);
    EXPECT_EQ(callback.asked[1].code, 0u);
    EXPECT_EQ(callback.asked[1].elapsedMs, 5000u);
    EXPECT_EQ(callback.asked[1].limitMs, 60000u);
}

TEST_F(Protocol, EndpointZeroBusyThenReady) {
    model.endpointZeroMode = EndpointZeroMode::Inquiry;
    model.faults.push_back(ModelFault::busy(0xAA, 1, 2));
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::SUCCESS);
    std::vector<FakePortCall> ep0 = endpointZeroCalls();
    ASSERT_EQ(ep0.size(), 3u);
    EXPECT_EQ(ep0[1].tick - ep0[0].tick, 100u);
    EXPECT_EQ(ep0[2].tick - ep0[1].tick, 100u);
    EXPECT_EQ(sdkLines("device is busy").size(), 2u);
}

struct EndpointZeroFaultCase {
    const char* id;
    ModelFault fault;
    Lines lines;
};

void PrintTo(const EndpointZeroFaultCase& c, std::ostream* os) {
    *os << c.id;
}

class EndpointZeroMalformed : public Protocol, public ::testing::WithParamInterface<EndpointZeroFaultCase> {};

TEST_P(EndpointZeroMalformed, IsAProtocolErrorWithoutFallback) {
    const EndpointZeroFaultCase& c = GetParam();
    model.endpointZeroMode = EndpointZeroMode::Inquiry;
    model.faults.push_back(c.fault);
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::PROTOCOL_ERROR) << c.id;
    Lines expected = c.lines;
    expected.push_back("[ERROR] SQORIXProtocol::inquiry: command failed: PROTOCOL_ERROR");
    EXPECT_EQ(sdkLines(), expected) << c.id;
    EXPECT_TRUE(writes().empty()) << c.id;
}

INSTANTIATE_TEST_SUITE_P(
    All, EndpointZeroMalformed,
    ::testing::Values(
        EndpointZeroFaultCase{"start byte",
                              ModelFault::setByte(0xAA, 1, 0, 0x00),
                              {"[ERROR] SQORIXResponse::read: bad start_of_packet code: 0x0",
                               "[ERROR] SQORIXProtocol::executeCommand: EP0 response is malformed"}},
        EndpointZeroFaultCase{"short",
                              ModelFault::truncate(0xAA, 1, 100),
                              {"[ERROR] SQORIXProtocol::executeCommand: EP0 response is too short",
                               "[ERROR] SQORIXProtocol::executeCommand: EP0 response is malformed"}},
        EndpointZeroFaultCase{"length",
                              ModelFault::setByte(0xAA, 1, 2, 66),
                              {"[ERROR] SQORIXInquiryResponse::read: bad packet_length: 66",
                               "[ERROR] SQORIXProtocol::executeCommand: EP0 response is malformed"}}));

TEST_F(Protocol, EndpointZeroDeviceFailureEndsTheLoop) {
    script->endpointZero.push_back(FakePortStep::fail(SPortResult::ACCESS_ERROR));
    SQORIXInquiryResponse response;
    EXPECT_EQ(protocol().inquiry(response), SQORIXResult::DEVICE_ACCESS_ERROR);
    EXPECT_EQ(
        sdkLines(),
        (Lines{"[ERROR] SQORIXProtocol::executeCommand: device requestOnEndPointZero error: ACCESS_ERROR",
               "[ERROR] SQORIXProtocol::inquiry: command failed: DEVICE_ACCESS_ERROR"}));
    EXPECT_TRUE(writes().empty());
}

TEST_F(Protocol, BusyReadIsRepeatedAfterEachPause) {
    model.pages = {{blockOf(16, 1)}};
    model.faults.push_back(ModelFault::busy(QorixSim::kRead, 1, 3));
    SQORIXReadResponse response;
    EXPECT_EQ(protocol().read(SQORIXReadRequest(0), response, true), SQORIXResult::SUCCESS);
    EXPECT_EQ(response.kind(), 1u);
    EXPECT_EQ(response.blockSize(), 16u);
    std::vector<uint32_t> ticks = writeTicks(QorixSim::kRead);
    ASSERT_EQ(ticks.size(), 4u);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i] - ticks[i - 1], settings.readBusySleep) << i;
    EXPECT_EQ(sdkLines(), (Lines{"[WARNING] SQORIXProtocol::executeCommand: device is busy",
                                 "[WARNING] SQORIXProtocol::executeCommand: device is busy",
                                 "[WARNING] SQORIXProtocol::executeCommand: device is busy",
                                 "[SUCCESS] SQORIXProtocol::read"}));
    ASSERT_EQ(callback.asked.size(), 4u);
    EXPECT_EQ(callback.asked[3].elapsedMs, 300u);
    EXPECT_EQ(callback.asked[3].limitMs, settings.readBusyWindow);
}

struct BusyCase {
    const char* id;
    uint32_t windowMs;
    size_t stopAt;
    size_t tries;
    SQORIXResult expected;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.id;
}

class BusyWindow : public Protocol, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyWindow, EndsTheRetries) {
    const BusyCase& c = GetParam();
    model.faults.push_back(ModelFault::busy(QorixSim::kRead, 1, 1000));
    settings.readBusyWindow = c.windowMs;
    callback.stopAt = c.stopAt;
    SQORIXReadResponse response;
    EXPECT_EQ(protocol().read(SQORIXReadRequest(0), response, true), c.expected) << c.id;
    EXPECT_EQ(writes().size(), c.tries) << c.id;
    EXPECT_EQ(
        sdkLines("command failed"),
        (Lines{std::string("[ERROR] SQORIXProtocol::read: command failed: ") + qorixResultName(c.expected)}));
}

INSTANTIATE_TEST_SUITE_P(All, BusyWindow,
                         ::testing::Values(BusyCase{"window 0", 0, 0, 0, SQORIXResult::BUSY},
                                           BusyCase{"window 250", 250, 0, 3, SQORIXResult::BUSY},
                                           BusyCase{"window 300", 300, 0, 3, SQORIXResult::BUSY},
                                           BusyCase{"stop first", 60000, 1, 0, SQORIXResult::USER_CANCEL},
                                           BusyCase{"stop third", 60000, 3, 2, SQORIXResult::USER_CANCEL}));

TEST_F(Protocol, ReadWithoutRetryIsSentOnce) {
    model.faults.push_back(ModelFault::busy(QorixSim::kRead, 1, 5));
    SQORIXReadResponse response;
    EXPECT_EQ(protocol().read(SQORIXReadRequest(1), response, false), SQORIXResult::BUSY);
    EXPECT_EQ(writes().size(), 1u);
    EXPECT_TRUE(callback.asked.empty());
    EXPECT_EQ(sdkLines(), (Lines{"[ERROR] SQORIXProtocol::read: command failed: BUSY"}));
}

struct ExchangeCase {
    const char* id;
    std::function<void(Protocol&)> arrange;
    SQORIXResult expected;
    Lines lines;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.id;
}

class ReadFailure : public Protocol, public ::testing::WithParamInterface<ExchangeCase> {
public:
    QorixSim::QorixDeviceModel& theModel() { return model; }
    Common::Testing::FakePortScript& theScript() { return *script; }
};

TEST_P(ReadFailure, IsReportedWithItsLines) {
    const ExchangeCase& c = GetParam();
    model.pages = {{blockOf(16, 1)}};
    c.arrange(*this);
    SQORIXReadResponse response;
    EXPECT_EQ(protocol().read(SQORIXReadRequest(0), response, true), c.expected) << c.id;
    EXPECT_EQ(sdkLines(), c.lines) << c.id;
}

ReadFailure& as(Protocol& p) {
    return static_cast<ReadFailure&>(p);
}

INSTANTIATE_TEST_SUITE_P(
    All, ReadFailure,
    ::testing::Values(
        ExchangeCase{
            "start byte",
            [](Protocol& p) { as(p).theModel().faults.push_back(ModelFault::setByte(0x28, 1, 0, 0xAB)); },
            SQORIXResult::PROTOCOL_ERROR,
            {"[ERROR] SQORIXResponse::read: bad start_of_packet code: 0xAB",
             "[ERROR] SQORIXProtocol::executeCommand: response is malformed",
             "[ERROR] SQORIXProtocol::read: command failed: PROTOCOL_ERROR"}},
        ExchangeCase{"block size",
                     [](Protocol& p) { as(p).theModel().faults.push_back(ModelFault::setBlockSize(1, 0)); },
                     SQORIXResult::PROTOCOL_ERROR,
                     {"[ERROR] SQORIXReadResponse::read: zero block size is unexpected while reading data",
                      "[ERROR] SQORIXProtocol::executeCommand: response is malformed",
                      "[ERROR] SQORIXProtocol::read: command failed: PROTOCOL_ERROR"}},
        ExchangeCase{
            "device cancel",
            [](Protocol& p) { as(p).theModel().faults.push_back(ModelFault::deviceCancel(0x28, 1)); },
            SQORIXResult::DEVICE_CANCEL,
            {"[ERROR] SQORIXProtocol::read: command failed: DEVICE_CANCEL"}},
        ExchangeCase{"silent",
                     [](Protocol& p) { as(p).theModel().faults.push_back(ModelFault::noReply(0x28, 1)); },
                     SQORIXResult::DEVICE_TIMEOUT,
                     {"[ERROR] SQORIXProtocol::executeCommand: device execute error: TIMEOUT",
                      "[ERROR] SQORIXProtocol::read: command failed: DEVICE_TIMEOUT"}},
        ExchangeCase{
            "short then stall",
            [](Protocol& p) { as(p).theModel().faults.push_back(ModelFault::truncate(0x28, 1, 100)); },
            SQORIXResult::DEVICE_TIMEOUT,
            {"[ERROR] SQORIXProtocol::executeCommand: device execute error: TIMEOUT",
             "[ERROR] SQORIXProtocol::read: command failed: DEVICE_TIMEOUT"}},
        ExchangeCase{"write fails",
                     [](Protocol& p) {
                         as(p).theScript().writes.push_back(FakePortStep::fail(SPortResult::IO_ERROR));
                     },
                     SQORIXResult::DEVICE_IO_ERROR,
                     {"[ERROR] SQORIXProtocol::executeCommand: device execute error: IO_ERROR",
                      "[ERROR] SQORIXProtocol::read: command failed: DEVICE_IO_ERROR"}},
        ExchangeCase{"access",
                     [](Protocol& p) {
                         as(p).theScript().writes.push_back(FakePortStep::fail(SPortResult::ACCESS_ERROR));
                     },
                     SQORIXResult::DEVICE_ACCESS_ERROR,
                     {"[ERROR] SQORIXProtocol::executeCommand: device execute error: ACCESS_ERROR",
                      "[ERROR] SQORIXProtocol::read: command failed: DEVICE_ACCESS_ERROR"}}));

TEST_F(Protocol, ReadImageFillsTheWholeBlock) {
    Bytes block = blockOf(70000, 9);
    model.pages = {{block}};
    SQORIXReadResponse response;
    ASSERT_EQ(protocol().read(SQORIXReadRequest(0), response, true), SQORIXResult::SUCCESS);
    Bytes received(response.blockSize());
    EXPECT_EQ(protocol().readImage(received), SQORIXResult::SUCCESS);
    EXPECT_EQ(received, block);
    EXPECT_EQ(writes().back(), (Bytes{0x1B, 0xAA, 0x29, 0x00}));
    EXPECT_EQ(sdkLines().back(), "[SUCCESS] SQORIXProtocol::readImage");

    Bytes more(16);
    EXPECT_EQ(protocol().readImage(more), SQORIXResult::DEVICE_TIMEOUT);
    EXPECT_EQ(sdkLines().back(), "[ERROR] SQORIXProtocol::readImage: device execute error: TIMEOUT");
}

TEST_F(Protocol, ExchangePublicKeyCarriesBothKeys) {
    Bytes deviceKey = blockOf(240, 0x40);
    model.deviceKey = deviceKey;
    model.faults.push_back(ModelFault::busy(QorixSim::kExchangePublicKey, 1, 2));
    Bytes ownKey = blockOf(240, 0x11);
    SQORIXExchangePublicKeyResponse response;
    EXPECT_EQ(protocol().exchangePublicKey(SQORIXExchangePublicKeyRequest(ownKey.data(), 240), response),
              SQORIXResult::SUCCESS);
    EXPECT_EQ(Bytes(response.firmwareKeyData(), response.firmwareKeyData() + 240), deviceKey);
    std::vector<QorixSim::ModelRequest> sent = model.requestsOf(QorixSim::kExchangePublicKey);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Bytes(sent[2].bytes.begin() + 5, sent[2].bytes.begin() + 245), ownKey);
    std::vector<uint32_t> ticks = writeTicks(QorixSim::kExchangePublicKey);
    EXPECT_EQ(ticks[1] - ticks[0], settings.commandBusySleep);
    EXPECT_EQ(sdkLines().back(), "[SUCCESS] SQORIXProtocol::exchangePublicKey");
}

TEST_F(Protocol, ExchangePublicKeyBusyPastTheWindow) {
    model.faults.push_back(ModelFault::busy(QorixSim::kExchangePublicKey, 1, 1000));
    settings.commandBusyWindow = 1000;
    Bytes ownKey(240, 1);
    SQORIXExchangePublicKeyResponse response;
    EXPECT_EQ(protocol().exchangePublicKey(SQORIXExchangePublicKeyRequest(ownKey.data(), 240), response),
              SQORIXResult::BUSY);
    EXPECT_EQ(writes().size(), 10u);
    EXPECT_EQ(sdkLines().back(), "[ERROR] SQORIXProtocol::exchangePublicKey: command failed: BUSY");
}

} // namespace
} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
