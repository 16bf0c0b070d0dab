#pragma once

#include <cstdint>

#include "transport/callback/ISCallback.h"
#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {

class SDevice;

// The 8-byte tags a device answers on endpoint zero, compared without a terminator.
uint32_t mpsTagLength();
uint32_t notSupportedTagLength();
// The device sleeps in its power-save mode.
bool isMpsModeReply(const uint8_t* reply, uint32_t length);
// The device takes no request on endpoint zero (an empty reply counts too).
bool isNotSupportedReply(const uint8_t* reply, uint32_t length);

// Wakes a device from its power-save mode with a vendor control request on endpoint zero.
class SMpsModeDetector {
public:
    SMpsModeDetector(SDevice* device, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                     uint16_t wIndex);
    ~SMpsModeDetector() = default;

    // Up to three attempts; the callback is asked after every one that timed out.
    SDeviceResult wakeUP(ISCallback& callback);

private:
    SDevice* m_device;
    uint8_t m_bmRequestType;
    uint8_t m_bRequest;
    uint16_t m_wValue;
    uint16_t m_wIndex;
};

} // namespace Common
} // namespace VantrelFramework
