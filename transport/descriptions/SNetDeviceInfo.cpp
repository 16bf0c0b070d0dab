#include "transport/descriptions/SNetDeviceInfo.h"

#include "transport/net/STCPDevicePort.h"
#include "transport/net/SUDPDevicePort.h"

#include <new>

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

ISDevicePort* STCPDeviceInfo::createPort() const {
    return new (std::nothrow) STCPDevicePort(*this);
}

void STCPDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

SUDPDeviceInfo::SUDPDeviceInfo(const char* host, uint16_t port, uint16_t localPort)
    : SNetDeviceInfo(host, port)
    , m_localPort(localPort) {}

ISDevicePort* SUDPDeviceInfo::createPort() const {
    return new (std::nothrow) SUDPDevicePort(*this);
}

void SUDPDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

ISDevicePort* SUDPDeviceInfo::createUDPPort() const {
    return SUDPDeviceInfo::createPort();
}

SUDPPairDeviceInfo::SUDPPairDeviceInfo(const char* host, uint16_t port, uint16_t localPort,
                                       uint16_t outgoingRemotePort, uint16_t outgoingLocalPort)
    : SUDPDeviceInfo(host, port, localPort)
    , m_outgoingRemotePort(outgoingRemotePort)
    , m_outgoingLocalPort(outgoingLocalPort) {}

ISDevicePort* SUDPPairDeviceInfo::createPort() const {
    return new (std::nothrow) SUDPPairDevicePort(*this);
}

void SUDPPairDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

ISDevicePort* SUDPPairDeviceInfo::createUDPPairPort() const {
    return SUDPPairDeviceInfo::createPort();
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
