#pragma once

#include <cstdint>
#include <vector>

#include "qorix/codec/SQORIXRequest.h"
#include "qorix/codec/SQORIXResponse.h"
#include "qorix/protocol/SQORIXResult.h"
#include "qorix/session/SQORIXSessionTypes.h"
#include "transport/callback/ISCallback.h"
#include "transport/device/SDevice.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

// Runs QORIX commands as write-then-read exchanges over the device: busy retry within a window,
// the endpoint-zero inquiry with the power-save wake-up, raw image blocks.
class SQORIXProtocol {
public:
    SQORIXProtocol(Common::SDevice* device, Common::ISCallback* callback,
                   const SQORIXSessionSettings& settings);
    ~SQORIXProtocol() = default;
    SQORIXProtocol(const SQORIXProtocol&) = delete;
    SQORIXProtocol& operator=(const SQORIXProtocol&) = delete;

    // The endpoint-zero form first, the 4-byte bulk form when the port does not support it.
    SQORIXResult inquiry(SQORIXInquiryResponse& response);
    SQORIXResult exchangePublicKey(const SQORIXExchangePublicKeyRequest& request,
                                   SQORIXExchangePublicKeyResponse& response);
    // Without busy retry the request is sent once (the host's cancel Read).
    SQORIXResult read(const SQORIXReadRequest& request, SQORIXReadResponse& response, bool withBusyRetry);
    // Fills the whole vector: its size is the announced block size.
    SQORIXResult readImage(std::vector<uint8_t>& block);

    // One exchange of the request already serialised.
    SQORIXResult executeCommand(SQORIXResponse& response);
    SQORIXResult executeOnce(const SQORIXRequest& request, SQORIXResponse& response);
    // A window of 0 sends nothing and answers BUSY.
    SQORIXResult executeWithBusyRetry(const SQORIXRequest& request, SQORIXResponse& response,
                                      uint32_t windowMs, uint32_t sleepMs);
    SQORIXResult executeOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                       uint16_t wIndex, SQORIXResponse& response, uint32_t windowMs,
                                       uint32_t sleepMs);

private:
    void serialise(const SQORIXRequest& request);
    // Parses the bytes of responseBytes; the texts differ for the endpoint-zero form.
    SQORIXResult parse(SQORIXResponse& response, bool endpointZero);

    Common::SDevice* device;
    Common::ISCallback* callback;
    SQORIXSessionSettings settings;
    std::vector<uint8_t> requestBytes;
    std::vector<uint8_t> responseBytes;
};

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
