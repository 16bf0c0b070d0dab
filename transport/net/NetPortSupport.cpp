#include "transport/net/NetPortSupport.h"

#include <cstring>
#include <mutex>

#include "transport/net/SEndpoint.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

namespace {

std::mutex destinationLock;

// Built on first use, so that loading the library builds no object of its own here.
NetSDK::SIPAddress& broadcastDestination() {
    static NetSDK::SIPAddress destination = NetSDK::SIPAddress::broadcast();
    return destination;
}

bool localAddressOf(NetSDK::SSocket& socket, NetSDK::SIPAddress& address) {
    if (!socket.isOpen())
        return false;
    NetSDK::SEndpoint endpoint;
    if (socket.getLocalEndpoint(endpoint) != NetSDK::SNetResult::SUCCESS)
        return false;
    address = endpoint.address();
    return true;
}

} // namespace

SLogger* netPortLogger() {
    static SLogChannel channel("VF_CMN_NET");
    return channel.logger();
}

SPortResult toPortOpenResult(NetSDK::SNetResult result) {
    switch (result) {
    case NetSDK::SNetResult::SUCCESS:
        return SPortResult::SUCCESS;
    case NetSDK::SNetResult::MISUSE:
        return SPortResult::MISUSE;
    case NetSDK::SNetResult::NOT_SUPPORTED:
        return SPortResult::NOT_SUPPORTED;
    case NetSDK::SNetResult::ADDRESS_ERROR:
    case NetSDK::SNetResult::CONNECTION_ERROR:
        return SPortResult::ACCESS_ERROR;
    case NetSDK::SNetResult::TIMEOUT:
        return SPortResult::TIMEOUT;
    default:
        return SPortResult::UNKNOWN;
    }
}

SPortResult toPortIoResult(NetSDK::SNetResult result) {
    switch (result) {
    case NetSDK::SNetResult::SUCCESS:
        return SPortResult::SUCCESS;
    case NetSDK::SNetResult::MISUSE:
        return SPortResult::MISUSE;
    case NetSDK::SNetResult::NOT_SUPPORTED:
        return SPortResult::NOT_SUPPORTED;
    case NetSDK::SNetResult::ADDRESS_ERROR:
        return SPortResult::ACCESS_ERROR;
    case NetSDK::SNetResult::CONNECTION_ERROR:
        return SPortResult::CORRUPTED;
    case NetSDK::SNetResult::TIMEOUT:
        return SPortResult::TIMEOUT;
    default:
        return SPortResult::UNKNOWN;
    }
}

bool copyIPv4Address(uint8_t (&destination)[4], const uint8_t* source, uint32_t length) {
    if (length > 4 || (length > 0 && source == nullptr))
        return false;
    std::memset(destination, 0, 4);
    if (length > 0)
        std::memcpy(destination, source, length);
    return true;
}

bool copyIPv6Address(uint8_t (&destination)[16], const uint8_t* source, uint32_t length) {
    if (length > 16 || (length > 0 && source == nullptr))
        return false;
    std::memset(destination, 0, 16);
    if (length > 0)
        std::memcpy(destination, source, length);
    return true;
}

bool localIpAddress(NetSDK::SSocket& socket, SString& text) {
    NetSDK::SIPAddress address;
    if (!localAddressOf(socket, address))
        return false;
    return text.setText(address.toText(true).cString());
}

bool localIpAddress(NetSDK::SSocket& socket, uint8_t (&ipv4)[4]) {
    NetSDK::SIPAddress address;
    if (!localAddressOf(socket, address) || address.isIPv6())
        return false;
    return copyIPv4Address(ipv4, address.bytes(), address.size());
}

bool localIpAddress(NetSDK::SSocket& socket, uint8_t (&ipv6)[16]) {
    NetSDK::SIPAddress address;
    if (!localAddressOf(socket, address) || !address.isIPv6())
        return false;
    return copyIPv6Address(ipv6, address.bytes(), address.size());
}

bool localAddress(NetSDK::SSocket& socket, SString& text, uint16_t& port) {
    if (!socket.isOpen())
        return false;
    NetSDK::SEndpoint endpoint;
    if (socket.getLocalEndpoint(endpoint) != NetSDK::SNetResult::SUCCESS)
        return false;
    if (!text.setText(endpoint.address().toText(true).cString()))
        return false;
    port = endpoint.port();
    return true;
}

NetSDK::SIPAddress udpBroadcastDestination() {
    std::lock_guard<std::mutex> lock(destinationLock);
    return broadcastDestination();
}

void setUdpBroadcastDestination(const NetSDK::SIPAddress& address) {
    std::lock_guard<std::mutex> lock(destinationLock);
    broadcastDestination() = address;
}

int32_t socketCallLength(uint32_t length) {
    return length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
