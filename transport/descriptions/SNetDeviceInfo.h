#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISDeviceInfo.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

// A device reached at a host and port. Makes no port itself; the TCP and UDP kinds do.
class SNetDeviceInfo : public ISDeviceInfo {
public:
    SNetDeviceInfo(const char* host, uint16_t port);
    SNetDeviceInfo(const SNetDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;

    const SString& host() const { return m_host; }
    uint16_t port() const { return m_port; }

private:
    SString m_host;
    // Carried along with every copy; nothing reads them.
    SString m_reservedTextsA[3];
    uint16_t m_port;
    SString m_reservedTextsB[7];
    [[maybe_unused]] int32_t m_reservedValue = 0;
    SString m_reservedTextC;
};

class STCPDeviceInfo : public SNetDeviceInfo {
public:
    STCPDeviceInfo(const char* host, uint16_t port);
    STCPDeviceInfo(const STCPDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;
};

class SUDPDeviceInfo : public SNetDeviceInfo {
public:
    SUDPDeviceInfo(const char* host, uint16_t port, uint16_t localPort);
    SUDPDeviceInfo(const SUDPDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;
    // The same factory as createPort, for callers that hold the concrete kind.
    ISDevicePort* createUDPPort() const;

    uint16_t localPort() const { return m_localPort; }

private:
    uint16_t m_localPort;
};

// port and localPort serve the incoming socket, the outgoing pair the outgoing one.
class SUDPPairDeviceInfo : public SUDPDeviceInfo {
public:
    SUDPPairDeviceInfo(const char* host, uint16_t port, uint16_t localPort, uint16_t outgoingRemotePort,
                       uint16_t outgoingLocalPort);
    SUDPPairDeviceInfo(const SUDPPairDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;
    ISDevicePort* createUDPPairPort() const;

    uint16_t outgoingRemotePort() const { return m_outgoingRemotePort; }
    uint16_t outgoingLocalPort() const { return m_outgoingLocalPort; }

private:
    uint16_t m_outgoingRemotePort;
    uint16_t m_outgoingLocalPort;
};

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
