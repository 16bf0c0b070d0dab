#include "transport/net/SUDPDevicePort.h"

#include "framework/diag/Diagnostics.h"
#include "transport/net/NetPortSupport.h"
#include "transport/net/SResolver.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

namespace {

NetSDK::SNetResult resolveDevice(const SString& host, NetSDK::SIPAddress& address) {
    NetSDK::SResolver resolver(NetSDK::SNetProtocol::UDP);
    NetSDK::SResolverEntry entry;
    NetSDK::SNetResult result = resolver.ResolveHost(host, entry);
    if (result == NetSDK::SNetResult::SUCCESS)
        address = entry.endpoint.address();
    return result;
}

// One step of an open: on failure logs its line and hands back the port result.
bool stepFailed(NetSDK::SNetResult result, const char* failureLine, SPortResult& portResult) {
    if (result == NetSDK::SNetResult::SUCCESS)
        return false;
    logPrint(netPortLogger(), failureLine);
    portResult = toPortOpenResult(result);
    return true;
}

// Both UDP ports write and read alike; port names the class in the log lines.
// Without a broadcast target the socket is connected and sends to its peer.
SPortResult udpWrite(const char* port, bool open, NetSDK::SDatagramSocket& socket,
                     const NetSDK::SEndpoint* broadcastTarget, const uint8_t* data, uint32_t length,
                     uint32_t& written, uint32_t timeoutMs) {
    written = 0;
    SLogger* logger = netPortLogger();
    if (logger->isActive())
        logPrint(logger, "%s::write buffer: %ts...", port, formatHexDump(data, length, 200).cString());
    if (!open) {
        logPrint(logger, "ERROR: %s::write (port isn't opened)", port);
        return SPortResult::MISUSE;
    }
    int32_t sent = 0;
    NetSDK::SNetResult result =
        broadcastTarget != nullptr
            ? socket.sendTo(data, socketCallLength(length), timeoutMs, *broadcastTarget, sent)
            : socket.send(data, socketCallLength(length), timeoutMs, sent);
    if (result == NetSDK::SNetResult::SUCCESS) {
        written = static_cast<uint32_t>(sent);
        logPrint(logger, "SUCCESS: %s::write", port);
    } else {
        logPrint(logger, "ERROR: %s::write", port);
    }
    return toPortIoResult(result);
}

SPortResult udpRead(const char* port, bool open, NetSDK::SDatagramSocket& socket, uint8_t* buffer,
                    uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    received = 0;
    SLogger* logger = netPortLogger();
    if (!open) {
        logPrint(logger, "ERROR: %s::read (port isn't opened)", port);
        return SPortResult::MISUSE;
    }
    int32_t count = 0;
    NetSDK::SNetResult result = socket.receive(buffer, socketCallLength(size), timeoutMs, count);
    if (result == NetSDK::SNetResult::SUCCESS) {
        received = static_cast<uint32_t>(count);
        if (logger->isActive())
            logPrint(logger, "%s::read buffer: %ts...", port, formatHexDump(buffer, size, 200).cString());
        logPrint(logger, "SUCCESS: %s::read", port);
    } else {
        logPrint(logger, "ERROR: %s::read", port);
    }
    return toPortIoResult(result);
}

} // namespace

SUDPDevicePort::SUDPDevicePort(const SUDPDeviceInfo& info)
    : m_info(info) {}

SUDPDevicePort::~SUDPDevicePort() {
    close();
}

bool SUDPDevicePort::release() {
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

SPortResult SUDPDevicePort::open() {
    if (isOpen()) {
        logPrint(netPortLogger(), "SUCCESS: SUDPDevicePort::open (already open)");
        return SPortResult::SUCCESS;
    }
    if (m_info.host().isEmpty()) {
        logPrint(netPortLogger(), "ERROR: SUDPDevicePort::open (ip address wrong)");
        return SPortResult::MISUSE;
    }
    NetSDK::SIPAddress address;
    NetSDK::SNetResult resolved = resolveDevice(m_info.host(), address);
    if (resolved != NetSDK::SNetResult::SUCCESS)
        return toPortOpenResult(resolved);

    NetSDK::SDatagramSocket socket;
    SPortResult failure = SPortResult::UNKNOWN;
    bool broadcast = address == NetSDK::SIPAddress::broadcast();
    if (broadcast) {
        if (stepFailed(socket.create(address.isIPv6()), "ERROR: SUDPDevicePort::open (create socket)",
                       failure) ||
            stepFailed(socket.setBroadcast(true), "ERROR: SUDPDevicePort::open (setBroadcast)", failure))
            return failure;
    }
    if (stepFailed(socket.bind(NetSDK::SEndpoint(m_info.localPort(), address.isIPv6()), false),
                   "ERROR: SUDPDevicePort::open (bind)", failure))
        return failure;
    if (broadcast) {
        // Connected to the broadcast address the socket would take datagrams from nowhere else.
        m_broadcastTarget = NetSDK::SEndpoint(udpBroadcastDestination(), m_info.port());
    } else if (stepFailed(socket.connect(NetSDK::SEndpoint(address, m_info.port())),
                          "ERROR: SUDPDevicePort::open (connect)", failure)) {
        return failure;
    }
    m_broadcast = broadcast;
    socket.moveTo(m_socket);
    logPrint(netPortLogger(), "SUCCESS: SUDPDevicePort::open");
    return SPortResult::SUCCESS;
}

bool SUDPDevicePort::isOpen() {
    return m_socket.isOpen();
}

SPortResult SUDPDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                  uint32_t timeoutMs) {
    return udpWrite("SUDPDevicePort", isOpen(), m_socket, m_broadcast ? &m_broadcastTarget : nullptr, data,
                    length, written, timeoutMs);
}

SPortResult SUDPDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    return udpRead("SUDPDevicePort", isOpen(), m_socket, buffer, size, received, timeoutMs);
}

bool SUDPDevicePort::flush() {
    return true;
}

SPortResult SUDPDevicePort::requestOnEndpointZero(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t,
                                                  uint32_t&, uint32_t) {
    logPrint(netPortLogger(), "NOT SUPPORTED: SUDPDevicePort::requestOnEndpointZero");
    return SPortResult::NOT_SUPPORTED;
}

bool SUDPDevicePort::close() {
    if (isOpen())
        m_socket.close();
    else
        logPrint(netPortLogger(), "SUCCESS: SUDPDevicePort::close (already close)");
    m_broadcast = false;
    return true;
}

bool SUDPDevicePort::getLocalIpAddress(uint8_t (&ipv6)[16]) {
    return localIpAddress(m_socket, ipv6);
}

bool SUDPDevicePort::getLocalIpAddress(uint8_t (&ipv4)[4]) {
    return localIpAddress(m_socket, ipv4);
}

bool SUDPDevicePort::getLocalIpAddress(SString& text) {
    return localIpAddress(m_socket, text);
}

bool SUDPDevicePort::getLocalAddress(SString& text, uint16_t& port) {
    return localAddress(m_socket, text, port);
}

SUDPPairDevicePort::SUDPPairDevicePort(const SUDPPairDeviceInfo& info)
    : m_info(info) {}

SUDPPairDevicePort::~SUDPPairDevicePort() {
    close();
}

bool SUDPPairDevicePort::release() {
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

SPortResult SUDPPairDevicePort::open() {
    if (isOpen()) {
        logPrint(netPortLogger(), "SUCCESS: SUDPPairDevicePort::open (already open)");
        return SPortResult::SUCCESS;
    }
    if (m_info.host().isEmpty()) {
        logPrint(netPortLogger(), "ERROR: SUDPPairDevicePort::open (ip address wrong)");
        return SPortResult::MISUSE;
    }
    NetSDK::SIPAddress address;
    NetSDK::SNetResult resolved = resolveDevice(m_info.host(), address);
    if (resolved != NetSDK::SNetResult::SUCCESS)
        return toPortOpenResult(resolved);

    NetSDK::SDatagramSocket outgoing;
    NetSDK::SDatagramSocket incoming;
    SPortResult failure = SPortResult::UNKNOWN;
    bool ipv6 = address.isIPv6();
    bool broadcast = address == NetSDK::SIPAddress::broadcast();
    if (broadcast) {
        if (stepFailed(outgoing.create(ipv6), "ERROR: SUDPPairDevicePort::open (create outgoing socket)",
                       failure) ||
            stepFailed(outgoing.setBroadcast(true), "ERROR: SUDPPairDevicePort::open (outgoing setBroadcast)",
                       failure) ||
            stepFailed(incoming.create(ipv6), "ERROR: SUDPPairDevicePort::open (create incoming socket)",
                       failure) ||
            stepFailed(incoming.setBroadcast(true), "ERROR: SUDPPairDevicePort::open (incoming setBroadcast)",
                       failure))
            return failure;
    }
    if (stepFailed(outgoing.bind(NetSDK::SEndpoint(m_info.outgoingLocalPort(), ipv6), false),
                   "ERROR: SUDPPairDevicePort::open (outgoing bind)", failure) ||
        stepFailed(incoming.bind(NetSDK::SEndpoint(m_info.localPort(), ipv6), false),
                   "ERROR: SUDPPairDevicePort::open (incoming bind)", failure))
        return failure;
    if (broadcast) {
        // Unconnected, so that replies from the devices' own addresses reach the incoming socket.
        m_broadcastTarget = NetSDK::SEndpoint(udpBroadcastDestination(), m_info.outgoingRemotePort());
    } else if (stepFailed(outgoing.connect(NetSDK::SEndpoint(address, m_info.outgoingRemotePort())),
                          "ERROR: SUDPPairDevicePort::open (outgoing connect)", failure) ||
               stepFailed(incoming.connect(NetSDK::SEndpoint(address, m_info.port())),
                          "ERROR: SUDPPairDevicePort::open (incoming connect)", failure)) {
        return failure;
    }
    m_broadcast = broadcast;
    outgoing.moveTo(m_outgoing);
    incoming.moveTo(m_incoming);
    logPrint(netPortLogger(), "SUCCESS: SUDPPairDevicePort::open");
    return SPortResult::SUCCESS;
}

bool SUDPPairDevicePort::isOpen() {
    return m_incoming.isOpen() && m_outgoing.isOpen();
}

SPortResult SUDPPairDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                      uint32_t timeoutMs) {
    return udpWrite("SUDPPairDevicePort", isOpen(), m_outgoing, m_broadcast ? &m_broadcastTarget : nullptr,
                    data, length, written, timeoutMs);
}

SPortResult SUDPPairDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    return udpRead("SUDPPairDevicePort", isOpen(), m_incoming, buffer, size, received, timeoutMs);
}

bool SUDPPairDevicePort::flush() {
    return true;
}

SPortResult SUDPPairDevicePort::requestOnEndpointZero(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*,
                                                      uint16_t, uint32_t&, uint32_t) {
    logPrint(netPortLogger(), "NOT SUPPORTED: SUDPPairDevicePort::requestOnEndpointZero");
    return SPortResult::NOT_SUPPORTED;
}

bool SUDPPairDevicePort::close() {
    if (isOpen()) {
        m_outgoing.close();
        m_incoming.close();
    } else {
        // A half-open pair holds nothing that a later open could use.
        m_outgoing.close();
        m_incoming.close();
        logPrint(netPortLogger(), "SUCCESS: SUDPPairDevicePort::close (already close)");
    }
    m_broadcast = false;
    return true;
}

bool SUDPPairDevicePort::getLocalIpAddress(uint8_t (&ipv6)[16]) {
    return localIpAddress(m_outgoing, ipv6);
}

bool SUDPPairDevicePort::getLocalIpAddress(uint8_t (&ipv4)[4]) {
    return localIpAddress(m_outgoing, ipv4);
}

bool SUDPPairDevicePort::getLocalIpAddress(SString& text) {
    return localIpAddress(m_outgoing, text);
}

bool SUDPPairDevicePort::getLocalAddress(SString& text, uint16_t& port) {
    return localAddress(m_incoming, text, port);
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
