#pragma once

#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/net/SSocket.h"
#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

// One TCP connection to the description's host and port, opened within its connect time limit.
class STCPDevicePort : public ISDevicePort {
public:
    explicit STCPDevicePort(const STCPDeviceInfo& info);
    ~STCPDevicePort() override;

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

private:
    STCPDeviceInfo m_info;
    NetSDK::SStreamSocket m_socket;
};

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
