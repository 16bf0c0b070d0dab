#include "qorix/protocol/SQORIXProtocol.h"

#include "framework/log/SLogger.h"
#include "framework/sync/SStopwatch.h"
#include "platform/clock/Clock.h"
#include "transport/callback/SMpsModeDetector.h"
#include "qorix/QorixLog.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

using Common::ISCallback;
using Common::SCallbackInfo;
using Common::SDeviceResult;

namespace {

const uint32_t kDefaultReadTimeoutMs = 5000;
const uint8_t kWakeRequestType = 0xC1;
const uint8_t kWakeRequest = 0x99;
const uint8_t kInquiryRequestType = 0xC1;
const uint8_t kInquiryRequest = 0xAA;
const uint16_t kInquiryIndex = 0xFF00;

SQORIXResult fromResponseStatus(uint32_t status) {
    if (status == kResponseBusy)
        return SQORIXResult::BUSY;
    if (status == kResponseDeviceCancel)
        return SQORIXResult::DEVICE_CANCEL;
    return SQORIXResult::SUCCESS;
}

void logCommandEnd(const char* failedFormat, const char* successText, SQORIXResult result) {
    if (result == SQORIXResult::SUCCESS)
        logPrint(sdkLog(), successText);
    else
        logPrint(sdkLog(), failedFormat, qorixResultName(result));
}

} // namespace

// Lets the wake-up of a sleeping device run only as long as the inquiry's busy window, and
// passes the session's own stop on to it.
class MpsCallback : public ISCallback {
public:
    MpsCallback(ISCallback* outer, const SStopwatch* stopwatch, uint32_t limitMs)
        : outer(outer)
        , stopwatch(stopwatch)
        , limitMs(limitMs)
        , cancelled(false)
        , timedOut(false) {}

    bool shouldContinue(const SCallbackInfo&) override {
        uint32_t elapsed = stopwatch->elapsed();
        if (elapsed >= limitMs) {
            timedOut = true;
            return false;
        }
        bool goOn = outer == nullptr || outer->shouldContinue(SCallbackInfo(0, elapsed, limitMs));
        if (!goOn)
            cancelled = true;
        return goOn;
    }

    ISCallback* outer;
    const SStopwatch* stopwatch;
    uint32_t limitMs;
    bool cancelled;
    bool timedOut;
};

SQORIXProtocol::SQORIXProtocol(Common::SDevice* device, ISCallback* callback,
                               const SQORIXSessionSettings& settings)
    : device(device)
    , callback(callback)
    , settings(settings) {}

void SQORIXProtocol::serialise(const SQORIXRequest& request) {
    requestBytes.clear();
    SByteWriter writer(requestBytes);
    request.write(writer);
}

SQORIXResult SQORIXProtocol::parse(SQORIXResponse& response, bool endpointZero) {
    const uint8_t* begin = responseBytes.data();
    SByteReader reader(begin, begin + responseBytes.size());
    if (!response.read(reader)) {
        if (reader.isTooShort())
            logPrint(sdkLog(), endpointZero
                                   ? "[ERROR] SQORIXProtocol::executeCommand: EP0 response is too short"
                                   : "[ERROR] SQORIXProtocol::executeCommand: response is too short");
        logPrint(sdkLog(), endpointZero ? "[ERROR] SQORIXProtocol::executeCommand: EP0 response is malformed"
                                        : "[ERROR] SQORIXProtocol::executeCommand: response is malformed");
        return SQORIXResult::PROTOCOL_ERROR;
    }
    if (reader.remaining() != 0) {
        if (endpointZero)
            logPrint(sdkLog(),
                     "[ERROR] SQORIXProtocol::executeCommand: %d bytes still left after parsing EP0 response",
                     static_cast<int32_t>(reader.remaining()));
        else
            logPrint(sdkLog(),
                     "[ERROR] SQORIXProtocol::executeCommand: %d bytes still left after parsing response",
                     static_cast<int32_t>(reader.remaining()));
        return SQORIXResult::PROTOCOL_ERROR;
    }
    return fromResponseStatus(response.status());
}

SQORIXResult SQORIXProtocol::executeCommand(SQORIXResponse& response) {
    if (device == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    responseBytes.assign(response.size, 0);
    uint32_t received = 0;
    SDeviceResult result =
        device->execute(requestBytes.data(), responseBytes.data(), static_cast<uint32_t>(requestBytes.size()),
                        static_cast<uint32_t>(responseBytes.size()), received, true);
    if (result != SDeviceResult::SUCCESS) {
        logPrint(sdkLog(), "[ERROR] SQORIXProtocol::executeCommand: device execute error: %ts",
                 Common::deviceResultName(result));
        return toQORIXResult(result);
    }
    return parse(response, false);
}

SQORIXResult SQORIXProtocol::executeOnce(const SQORIXRequest& request, SQORIXResponse& response) {
    serialise(request);
    return executeCommand(response);
}

SQORIXResult SQORIXProtocol::executeWithBusyRetry(const SQORIXRequest& request, SQORIXResponse& response,
                                                  uint32_t windowMs, uint32_t sleepMs) {
    serialise(request);
    SQORIXResult result = SQORIXResult::BUSY;
    SStopwatch stopwatch;
    for (;;) {
        uint32_t elapsed = stopwatch.elapsed();
        if (elapsed >= windowMs)
            break;
        if (callback != nullptr && !callback->shouldContinue(SCallbackInfo(0, elapsed, windowMs))) {
            result = SQORIXResult::USER_CANCEL;
            break;
        }
        result = executeCommand(response);
        if (result != SQORIXResult::BUSY)
            break;
        logPrint(sdkLog(), "[WARNING] SQORIXProtocol::executeCommand: device is busy");
        Sleep(sleepMs);
    }
    return result;
}

SQORIXResult SQORIXProtocol::executeOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                                   uint16_t wIndex, SQORIXResponse& response,
                                                   uint32_t windowMs, uint32_t sleepMs) {
    if (device == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    uint32_t timeoutMs = kDefaultReadTimeoutMs;
    if (!device->readTimeout(timeoutMs))
        timeoutMs = kDefaultReadTimeoutMs;
    SQORIXResult result = SQORIXResult::BUSY;
    SStopwatch stopwatch;
    while (stopwatch.elapsed() < windowMs) {
        uint32_t elapsed = stopwatch.elapsed();
        if (callback != nullptr && !callback->shouldContinue(SCallbackInfo(0, elapsed, windowMs))) {
            result = SQORIXResult::USER_CANCEL;
            break;
        }
        responseBytes.assign(response.size, 0);
        uint32_t received = 0;
        SDeviceResult deviceResult = device->requestOnEndpointZero(
            bmRequestType, bRequest, wValue, wIndex, responseBytes.data(),
            static_cast<uint16_t>(responseBytes.size()), received, timeoutMs, true);
        if (deviceResult != SDeviceResult::SUCCESS) {
            logPrint(sdkLog(),
                     "[ERROR] SQORIXProtocol::executeCommand: device requestOnEndPointZero error: %ts",
                     Common::deviceResultName(deviceResult));
            result = toQORIXResult(deviceResult);
            break;
        }
        if (received < responseBytes.size())
            responseBytes.resize(received);

        if (Common::isMpsModeReply(responseBytes.data(), static_cast<uint32_t>(responseBytes.size()))) {
            Common::SMpsModeDetector detector(device, kWakeRequestType, kWakeRequest, 0, 0);
            MpsCallback wakeCallback(callback, &stopwatch, windowMs);
            SDeviceResult wake = detector.wakeUP(wakeCallback);
            if (wake != SDeviceResult::SUCCESS) {
                if (wakeCallback.cancelled)
                    return SQORIXResult::USER_CANCEL;
                if (wakeCallback.timedOut)
                    return SQORIXResult::BUSY;
                logPrint(sdkLog(), "[ERROR] SQORIXProtocol::executeCommand: MPS WAKE device error: %ts",
                         Common::deviceResultName(wake));
                return toQORIXResult(wake);
            }
            logPrint(sdkLog(), "[WARNING] SQORIXProtocol::executeCommand: device left MPS mode");
        } else if (Common::isNotSupportedReply(responseBytes.data(),
                                               static_cast<uint32_t>(responseBytes.size()))) {
            logPrint(sdkLog(), "[INFO] SQORIXProtocol::executeCommand: requestOnEndPointZero not supported");
            return SQORIXResult::NOT_SUPPORTED;
        } else {
            result = parse(response, true);
            if (result != SQORIXResult::BUSY)
                break;
            logPrint(sdkLog(), "[WARNING] SQORIXProtocol::executeCommand: device is busy");
        }
        Sleep(sleepMs);
    }
    return result;
}

SQORIXResult SQORIXProtocol::inquiry(SQORIXInquiryResponse& response) {
    SQORIXResult result =
        executeOnEndpointZero(kInquiryRequestType, kInquiryRequest, 0, kInquiryIndex, response,
                              settings.commandBusyWindow, settings.commandBusySleep);
    if (result == SQORIXResult::NOT_SUPPORTED)
        result = executeWithBusyRetry(SQORIXInquiryRequest(), response, settings.commandBusyWindow,
                                      settings.commandBusySleep);
    logCommandEnd("[ERROR] SQORIXProtocol::inquiry: command failed: %ts", "[SUCCESS] SQORIXProtocol::inquiry",
                  result);
    return result;
}

SQORIXResult SQORIXProtocol::exchangePublicKey(const SQORIXExchangePublicKeyRequest& request,
                                               SQORIXExchangePublicKeyResponse& response) {
    SQORIXResult result =
        executeWithBusyRetry(request, response, settings.commandBusyWindow, settings.commandBusySleep);
    logCommandEnd("[ERROR] SQORIXProtocol::exchangePublicKey: command failed: %ts",
                  "[SUCCESS] SQORIXProtocol::exchangePublicKey", result);
    return result;
}

SQORIXResult SQORIXProtocol::read(const SQORIXReadRequest& request, SQORIXReadResponse& response,
                                  bool withBusyRetry) {
    SQORIXResult result = withBusyRetry ? executeWithBusyRetry(request, response, settings.readBusyWindow,
                                                               settings.readBusySleep)
                                        : executeOnce(request, response);
    logCommandEnd("[ERROR] SQORIXProtocol::read: command failed: %ts", "[SUCCESS] SQORIXProtocol::read",
                  result);
    return result;
}

SQORIXResult SQORIXProtocol::readImage(std::vector<uint8_t>& block) {
    if (device == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    serialise(SQORIXReadImageRequest());
    uint32_t received = 0;
    SDeviceResult result =
        device->execute(requestBytes.data(), block.data(), static_cast<uint32_t>(requestBytes.size()),
                        static_cast<uint32_t>(block.size()), received, true);
    if (result != SDeviceResult::SUCCESS) {
        logPrint(sdkLog(), "[ERROR] SQORIXProtocol::readImage: device execute error: %ts",
                 Common::deviceResultName(result));
        return toQORIXResult(result);
    }
    logPrint(sdkLog(), "[SUCCESS] SQORIXProtocol::readImage");
    return SQORIXResult::SUCCESS;
}

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
