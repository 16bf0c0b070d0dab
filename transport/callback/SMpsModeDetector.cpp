#include "transport/callback/SMpsModeDetector.h"

#include <cstring>

#include "framework/log/SLogger.h"
#include "framework/sync/SStopwatch.h"
#include "transport/device/SDevice.h"

namespace VantrelFramework {
namespace Common {

namespace {

const uint32_t kTagLength = 8;
const char kMpsModeTag[] = "MPS-MODE";
const char kWakeUpTag[] = "WAKE-UP!";
const char kNotSupportedTag[] = "NOTSPPRT";

const uint32_t kWakeAttempts = 3;
const uint32_t kWakeTimeoutMs = 1000;

bool isTag(const uint8_t* reply, uint32_t length, const char* tag) {
    return length == kTagLength && reply != nullptr && std::memcmp(reply, tag, kTagLength) == 0;
}

} // namespace

uint32_t mpsTagLength() {
    return kTagLength;
}

uint32_t notSupportedTagLength() {
    return kTagLength;
}

bool isMpsModeReply(const uint8_t* reply, uint32_t length) {
    return isTag(reply, length, kMpsModeTag);
}

bool isNotSupportedReply(const uint8_t* reply, uint32_t length) {
    return length == 0 || isTag(reply, length, kNotSupportedTag);
}

SMpsModeDetector::SMpsModeDetector(SDevice* device, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                   uint16_t wIndex)
    : m_device(device)
    , m_bmRequestType(bmRequestType)
    , m_bRequest(bRequest)
    , m_wValue(wValue)
    , m_wIndex(wIndex) {}

SDeviceResult SMpsModeDetector::wakeUP(ISCallback& callback) {
    static SLogChannel channel("VF_CMN_DEVICE");
    SLogger* log = channel.logger();
    if (m_device == nullptr)
        return SDeviceResult::UNKNOWN;

    SStopwatch stopwatch;
    for (uint32_t attempt = 0; attempt < kWakeAttempts; ++attempt) {
        logPrint(log, "[INFO] SMpsModeDetector::wakeUP: sending MPS WAKE command");
        uint8_t reply[kTagLength] = {};
        uint32_t received = 0;
        SDeviceResult result =
            m_device->requestOnEndpointZero(m_bmRequestType, m_bRequest, m_wValue, m_wIndex, reply,
                                            kTagLength, received, kWakeTimeoutMs, true);
        if (result == SDeviceResult::TIMEOUT) {
            uint32_t elapsed = stopwatch.elapsed();
            if (!callback.shouldContinue(SCallbackInfo(0, elapsed, elapsed))) {
                logPrint(log, "[INFO] SMpsModeDetector::wakeUP: response timeout, user canceled");
                return SDeviceResult::CANCEL;
            }
            logPrint(log, "[INFO] SMpsModeDetector::wakeUP: response timeout, trying again");
            continue;
        }
        if (result != SDeviceResult::SUCCESS)
            return result;
        if (received != kTagLength) {
            logPrint(log, "[ERROR] SMpsModeDetector::wakeUP: bad response size: %d insteadd of %d",
                     static_cast<int32_t>(received), static_cast<int32_t>(kTagLength));
            return SDeviceResult::UNKNOWN;
        }
        if (!isTag(reply, received, kWakeUpTag)) {
            logPrint(log, "[ERROR] SMpsModeDetector::wakeUP: bad response");
            return SDeviceResult::UNKNOWN;
        }
        logPrint(log, "[SUCCESS] SMpsModeDetector::wakeUP");
        return SDeviceResult::SUCCESS;
    }
    logPrint(log, "[ERROR] SMpsModeDetector::wakeUP: response timeout");
    return SDeviceResult::TIMEOUT;
}

} // namespace Common
} // namespace VantrelFramework
