#pragma once

#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/net/SEndpoint.h"
#include "transport/net/SSocket.h"
#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

// One datagram socket bound to the local port and connected to the device: a write is one
// datagram to it, a read takes one datagram. Towards 255.255.255.255 the socket broadcasts and
// stays unconnected, so that the devices' replies from their own addresses reach it.
class SUDPDevicePort : public ISDevicePort {
public:
    explicit SUDPDevicePort(const SUDPDeviceInfo& info);
    ~SUDPDevicePort() override;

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

    bool getLocalAddress(SString& text, uint16_t& port);

private:
    SUDPDeviceInfo m_info;
    NetSDK::SDatagramSocket m_socket;
    bool m_broadcast = false;
    NetSDK::SEndpoint m_broadcastTarget;
};

// Writes through the outgoing socket (outgoingLocalPort to the device's outgoingRemotePort),
// reads through the incoming one (localPort, from the device's port).
class SUDPPairDevicePort : public ISDevicePort {
public:
    explicit SUDPPairDevicePort(const SUDPPairDeviceInfo& info);
    ~SUDPPairDevicePort() override;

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
    // The outgoing socket's address.
    bool getLocalIpAddress(uint8_t (&ipv6)[16]) override;
    bool getLocalIpAddress(uint8_t (&ipv4)[4]) override;
    bool getLocalIpAddress(SString& text) override;

    // The incoming socket's address and port.
    bool getLocalAddress(SString& text, uint16_t& port);

private:
    SUDPPairDeviceInfo m_info;
    NetSDK::SDatagramSocket m_incoming;
    NetSDK::SDatagramSocket m_outgoing;
    bool m_broadcast = false;
    NetSDK::SEndpoint m_broadcastTarget;
};

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
