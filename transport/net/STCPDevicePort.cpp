#include "transport/net/STCPDevicePort.h"

#include "framework/diag/Diagnostics.h"
#include "transport/net/NetPortSupport.h"
#include "transport/net/SResolver.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

STCPDevicePort::STCPDevicePort(const STCPDeviceInfo& info)
    : m_info(info) {}

STCPDevicePort::~STCPDevicePort() {
    close();
}

bool STCPDevicePort::release() {
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

SPortResult STCPDevicePort::open() {
    if (isOpen()) {
        logPrint(netPortLogger(), "SUCCESS: STCPDevicePort::open (already open)");
        return SPortResult::SUCCESS;
    }
    if (m_info.host().isEmpty()) {
        logPrint(netPortLogger(), "ERROR: STCPDevicePort::open (ip address wrong)");
        return SPortResult::MISUSE;
    }
    NetSDK::SResolver resolver(NetSDK::SNetProtocol::TCP);
    NetSDK::SResolverEntry entry;
    NetSDK::SNetResult result = resolver.ResolveHost(m_info.host(), entry);
    if (result != NetSDK::SNetResult::SUCCESS)
        return toPortOpenResult(result);
    NetSDK::SEndpoint endpoint(entry.endpoint.address(), m_info.port());
    result = m_socket.connect(endpoint, m_info.connectTimeout());
    if (result == NetSDK::SNetResult::SUCCESS)
        logPrint(netPortLogger(), "SUCCESS: STCPDevicePort::open");
    else
        logPrint(netPortLogger(), "ERROR: STCPDevicePort::open (connect)");
    return toPortOpenResult(result);
}

bool STCPDevicePort::isOpen() {
    return m_socket.isOpen();
}

SPortResult STCPDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                  uint32_t timeoutMs) {
    written = 0;
    SLogger* logger = netPortLogger();
    if (logger->isActive())
        logPrint(logger, "STCPDevicePort::write buffer: %ts", formatHexDump(data, length, 200).cString());
    if (!isOpen()) {
        logPrint(logger, "ERROR: STCPDevicePort::write (port isn't opened)");
        return SPortResult::MISUSE;
    }
    int32_t sent = 0;
    NetSDK::SNetResult result = m_socket.send(data, socketCallLength(length), timeoutMs, sent);
    if (result == NetSDK::SNetResult::SUCCESS) {
        written = static_cast<uint32_t>(sent);
        logPrint(logger, "SUCCESS: STCPDevicePort::write");
    } else {
        logPrint(logger, "ERROR: STCPDevicePort::write");
    }
    return toPortIoResult(result);
}

SPortResult STCPDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    received = 0;
    SLogger* logger = netPortLogger();
    if (!isOpen()) {
        logPrint(logger, "ERROR: STCPDevicePort::read (port isn't opened)");
        return SPortResult::MISUSE;
    }
    int32_t count = 0;
    NetSDK::SNetResult result = m_socket.receive(buffer, socketCallLength(size), timeoutMs, count);
    if (result == NetSDK::SNetResult::SUCCESS) {
        received = static_cast<uint32_t>(count);
        if (logger->isActive())
            logPrint(logger, "STCPDevicePort::read buffer: %ts",
                     formatHexDump(buffer, received, 200).cString());
        logPrint(logger, "SUCCESS: STCPDevicePort::read");
    } else {
        logPrint(logger, "ERROR: STCPDevicePort::read");
    }
    return toPortIoResult(result);
}

bool STCPDevicePort::flush() {
    return true;
}

SPortResult STCPDevicePort::requestOnEndpointZero(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t,
                                                  uint32_t&, uint32_t) {
    logPrint(netPortLogger(), "NOT SUPPORTED: STCPDevicePort::requestOnEndpointZero");
    return SPortResult::NOT_SUPPORTED;
}

bool STCPDevicePort::close() {
    if (isOpen())
        m_socket.close();
    else
        logPrint(netPortLogger(), "SUCCESS: STCPDevicePort::close (already close)");
    return true;
}

bool STCPDevicePort::getLocalIpAddress(uint8_t (&ipv6)[16]) {
    return localIpAddress(m_socket, ipv6);
}

bool STCPDevicePort::getLocalIpAddress(uint8_t (&ipv4)[4]) {
    return localIpAddress(m_socket, ipv4);
}

bool STCPDevicePort::getLocalIpAddress(SString& text) {
    return localIpAddress(m_socket, text);
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
