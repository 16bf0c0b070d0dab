#pragma once

#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

struct SDMPortContext;

// A USB scanner reached through the host's device-manager library, loaded when the port is
// built. Only one port of the process may hold the library's port at a time; every failed
// transfer is CORRUPTED, so the device is closed at once.
class SDMDevicePort : public ISDevicePort {
public:
    explicit SDMDevicePort(const SDMDeviceInfo& info);
    ~SDMDevicePort() override;
    SDMDevicePort(const SDMDevicePort&) = delete;
    SDMDevicePort& operator=(const SDMDevicePort&) = delete;

    bool release() override;
    SPortResult open() override;
    bool isOpen() override;
    SPortResult write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) override;
    SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) override;
    bool flush() override;
    SPortResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                      uint16_t wIndex, uint8_t* data, uint16_t length, uint32_t& transferred,
                                      uint32_t timeoutMs) override;
    bool close() override;
    bool getLocalIpAddress(uint8_t (&ipv6)[16]) override;
    bool getLocalIpAddress(uint8_t (&ipv4)[4]) override;
    bool getLocalIpAddress(SString& text) override;

    // Loads the library and its seven entry points, all or none; nothing when one is held.
    void loadDM();

private:
    SPortResult transfer(bool writing, uint8_t* buffer, uint32_t length, uint32_t& count, uint32_t timeoutMs);

    SDMPortContext* m_context;
};

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
