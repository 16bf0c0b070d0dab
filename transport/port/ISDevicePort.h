#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {

// One connection to a device. A port is made by a description's createPort, keeps its own copy
// of that description, and ends its life with release (which comes back to destroyPort of that
// copy). Time limits are milliseconds; what 0 means is up to the port class.
class ISDevicePort {
public:
    virtual ~ISDevicePort() = default;

    // Closes the port, then deletes it through its own description copy; returns what close gave.
    virtual bool release() = 0;
    virtual SPortResult open() = 0;
    virtual bool isOpen() = 0;
    // May take fewer bytes than given; the count taken comes back in written.
    virtual SPortResult write(const uint8_t* data, uint32_t length, uint32_t& written,
                              uint32_t timeoutMs) = 0;
    // May deliver fewer bytes than asked for, even 0 with SUCCESS.
    virtual SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) = 0;
    virtual bool flush() = 0;
    virtual SPortResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                              uint16_t wIndex, uint8_t* data, uint16_t length,
                                              uint32_t& transferred, uint32_t timeoutMs) = 0;
    virtual bool close() = 0;
    virtual bool getLocalIpAddress(uint8_t (&ipv6)[16]) = 0;
    virtual bool getLocalIpAddress(uint8_t (&ipv4)[4]) = 0;
    virtual bool getLocalIpAddress(SString& text) = 0;
};

} // namespace Common
} // namespace VantrelFramework
