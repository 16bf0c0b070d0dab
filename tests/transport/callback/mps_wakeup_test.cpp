#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/transport/support/DeviceFixture.h"
#include "transport/callback/SMpsModeDetector.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {
namespace {

using Kind = FakePortCall::Kind;

class ScriptedCallback : public ISCallback {
public:
    bool shouldContinue(const SCallbackInfo& info) override {
        asked.push_back(info);
        return answers.empty() ? true : answers[asked.size() - 1];
    }

    std::vector<SCallbackInfo> asked;
    std::vector<bool> answers;
};

class MpsWakeUp : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        openDevice();
    }

    // One timed-out attempt: the engine's own two retries included.
    void timedOutAttempt() {
        for (int i = 0; i < 3; ++i)
            script->endpointZero.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit());
    }

    std::vector<std::string> detectorLines() const { return deviceLines("SMpsModeDetector"); }

    SMpsModeDetector detector{&device, 0xC1, 0x99, 0, 0};
    ScriptedCallback callback;
};

const char kSending[] = "[INFO] SMpsModeDetector::wakeUP: sending MPS WAKE command";
const char kTryingAgain[] = "[INFO] SMpsModeDetector::wakeUP: response timeout, trying again";

TEST_F(MpsWakeUp, SleepingDeviceWakesUp) {
    script->endpointZero.push_back(FakePortStep::deliver("MPS-MODE"));
    script->endpointZero.push_back(FakePortStep::deliver("WAKE-UP!"));
    uint8_t reply[64] = {};
    uint32_t received = 0;
    ASSERT_EQ(device.requestOnEndpointZero(0xC1, 0x00, 0, 0, reply, 64, received, 1000, true),
              SDeviceResult::SUCCESS);
    ASSERT_TRUE(isMpsModeReply(reply, received));

    EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::SUCCESS);
    std::vector<FakePortCall> calls = script->callsOf(Kind::EndpointZero);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].bmRequestType, 0xC1);
    EXPECT_EQ(calls[1].bRequest, 0x99);
    EXPECT_EQ(calls[1].wValue, 0);
    EXPECT_EQ(calls[1].wIndex, 0);
    EXPECT_EQ(calls[1].length, 8u);
    EXPECT_EQ(calls[1].timeoutMs, 1000u);
    EXPECT_TRUE(callback.asked.empty());
    EXPECT_EQ(detectorLines(), (std::vector<std::string>{kSending, "[SUCCESS] SMpsModeDetector::wakeUP"}));
}

TEST_F(MpsWakeUp, AnswerOnTheSecondAttempt) {
    timedOutAttempt();
    script->endpointZero.push_back(FakePortStep::deliver("WAKE-UP!"));
    EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::SUCCESS);
    EXPECT_EQ(script->callsOf(Kind::EndpointZero).size(), 4u);
    // Three 1000 ms time-outs with two 1000 ms pauses between them.
    ASSERT_EQ(callback.asked.size(), 1u);
    EXPECT_EQ(callback.asked[0].code, 0u);
    EXPECT_EQ(callback.asked[0].elapsedMs, 5000u);
    EXPECT_EQ(callback.asked[0].limitMs, 5000u);
    EXPECT_EQ(detectorLines(), (std::vector<std::string>{kSending, kTryingAgain, kSending,
                                                         "[SUCCESS] SMpsModeDetector::wakeUP"}));
}

TEST_F(MpsWakeUp, ThreeTimedOutAttempts) {
    for (int i = 0; i < 3; ++i)
        timedOutAttempt();
    EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::TIMEOUT);
    EXPECT_EQ(script->callsOf(Kind::EndpointZero).size(), 9u);
    ASSERT_EQ(callback.asked.size(), 3u);
    EXPECT_EQ(callback.asked[2].elapsedMs, 15000u);
    EXPECT_EQ(detectorLines(),
              (std::vector<std::string>{kSending, kTryingAgain, kSending, kTryingAgain, kSending,
                                        kTryingAgain, "[ERROR] SMpsModeDetector::wakeUP: response timeout"}));
}

TEST_F(MpsWakeUp, CallbackThatStops) {
    timedOutAttempt();
    timedOutAttempt();
    callback.answers = {false};
    EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::CANCEL);
    EXPECT_EQ(script->callsOf(Kind::EndpointZero).size(), 3u);
    EXPECT_EQ(callback.asked.size(), 1u);
    EXPECT_EQ(detectorLines(),
              (std::vector<std::string>{kSending,
                                        "[INFO] SMpsModeDetector::wakeUP: response timeout, user canceled"}));
}

struct BadReplyRow {
    const char* reply;
    const char* line;
};

TEST_F(MpsWakeUp, WrongAnswers) {
    const BadReplyRow rows[] = {
        {"WAKE-UP", "[ERROR] SMpsModeDetector::wakeUP: bad response size: 7 insteadd of 8"},
        {"", "[ERROR] SMpsModeDetector::wakeUP: bad response size: 0 insteadd of 8"},
        {"WAKE-UP?", "[ERROR] SMpsModeDetector::wakeUP: bad response"},
        {"MPS-MODE", "[ERROR] SMpsModeDetector::wakeUP: bad response"},
    };
    for (const BadReplyRow& row : rows) {
        SCOPED_TRACE(row.reply);
        log.clear();
        script->endpointZero.push_back(FakePortStep::deliver(std::string(row.reply)));
        EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::UNKNOWN);
        EXPECT_EQ(detectorLines(), (std::vector<std::string>{kSending, row.line}));
    }
    EXPECT_TRUE(callback.asked.empty());
}

TEST_F(MpsWakeUp, OtherFailuresPassThroughSilently) {
    // The fake answers NOT_SUPPORTED when nothing is scripted, like every port but USB.
    EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::NOT_SUPPORTED);
    EXPECT_EQ(detectorLines(), (std::vector<std::string>{kSending}));

    device.close();
    EXPECT_EQ(detector.wakeUP(callback), SDeviceResult::MISUSE);

    SMpsModeDetector withoutDevice(nullptr, 0xC1, 0x99, 0, 0);
    EXPECT_EQ(withoutDevice.wakeUP(callback), SDeviceResult::UNKNOWN);
    EXPECT_TRUE(callback.asked.empty());
}

struct TagRow {
    const char* bytes;
    uint32_t length;
    bool mpsMode;
    bool notSupported;
};

TEST(MpsTags, Recognition) {
    const TagRow rows[] = {
        {"MPS-MODE", 8, true, false},  {"MPS-MODEX", 9, false, false}, {"MPS-MOD", 7, false, false},
        {"mps-mode", 8, false, false}, {"NOTSPPRT", 8, false, true},   {"NOTSPPRT!", 9, false, false},
        {"NOTSPPR", 7, false, false},  {"", 0, false, true},           {"WAKE-UP!", 8, false, false},
    };
    for (const TagRow& row : rows) {
        SCOPED_TRACE(std::string(row.bytes) + " / " + std::to_string(row.length));
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row.bytes);
        EXPECT_EQ(isMpsModeReply(bytes, row.length), row.mpsMode);
        EXPECT_EQ(isNotSupportedReply(bytes, row.length), row.notSupported);
    }
    EXPECT_TRUE(isNotSupportedReply(nullptr, 0));
    EXPECT_FALSE(isMpsModeReply(nullptr, 8));
    EXPECT_EQ(mpsTagLength(), 8u);
    EXPECT_EQ(notSupportedTagLength(), 8u);
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
