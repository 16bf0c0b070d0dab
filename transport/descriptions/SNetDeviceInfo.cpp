#include "transport/descriptions/SNetDeviceInfo.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

SNetDeviceInfo::SNetDeviceInfo(const char* host, uint16_t port)
    : m_host(host)
    , m_port(port) {}

ISDevicePort* SNetDeviceInfo::createPort() const {
    return nullptr;
}

void SNetDeviceInfo::destroyPort(ISDevicePort*) const {}

STCPDeviceInfo::STCPDeviceInfo(const char* host, uint16_t port)
    : SNetDeviceInfo(host, port) {}

SUDPDeviceInfo::SUDPDeviceInfo(const char* host, uint16_t port, uint16_t localPort)
    : SNetDeviceInfo(host, port)
    , m_localPort(localPort) {}

ISDevicePort* SUDPDeviceInfo::createUDPPort() const {
    return SUDPDeviceInfo::createPort();
}

SUDPPairDeviceInfo::SUDPPairDeviceInfo(const char* host, uint16_t port, uint16_t localPort,
                                       uint16_t outgoingRemotePort, uint16_t outgoingLocalPort)
    : SUDPDeviceInfo(host, port, localPort)
    , m_outgoingRemotePort(outgoingRemotePort)
    , m_outgoingLocalPort(outgoingLocalPort) {}

ISDevicePort* SUDPPairDeviceInfo::createUDPPairPort() const {
    return SUDPPairDeviceInfo::createPort();
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
