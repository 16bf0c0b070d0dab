#pragma once

#include <cstdint>
#include <vector>

#include "qorix/codec/SQORIXResponse.h"
#include "qorix/protocol/SQORIXProtocol.h"
#include "qorix/session/SQORIXSessionSecurity.h"
#include "qorix/session/SQORIXSessionTypes.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

class SQORIXSessionImpl {
public:
    SQORIXSessionImpl(Common::SDevice& device, Common::ISCallback* callback,
                      const SQORIXSessionSettings& settings)
        : settings(settings)
        , protocol(&device, callback, settings) {}

    // Marks the session failed as the result asks; returns the result unchanged.
    SQORIXResult noteResult(SQORIXResult result);

    SQORIXSessionSettings settings;
    SQORIXProtocol protocol;
    bool opened = false;
    bool scanning = false;
    bool firstPage = true;
    bool errorOccurred = false;
    SQORIXReadResponse lastReadResponse;
    std::vector<uint8_t> blockBuffer;
    SQORIXCryptoSessionHolder cryptoSession;
    SQORIXKeyHolder driverKey;
    SQORIXKeyHolder firmwareKey;
    SQORIXKeyHolder sessionKey;
};

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
