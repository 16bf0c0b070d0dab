#pragma once

#include <cstdint>

#include "framework/log/SLogger.h"
#include "framework/strings/SString.h"
#include "transport/net/SIPAddress.h"
#include "transport/net/SNetResult.h"
#include "transport/net/SSocket.h"
#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

// The network ports' channel, "VF_CMN_NET".
SLogger* netPortLogger();

// Results of resolution, creation, options, bind and connect.
SPortResult toPortOpenResult(NetSDK::SNetResult result);
// Results of send and receive: a broken connection is CORRUPTED.
SPortResult toPortIoResult(NetSDK::SNetResult result);

// False when the source is longer than the destination; else zero-filled and copied to the front.
bool copyIPv4Address(uint8_t (&destination)[4], const uint8_t* source, uint32_t length);
bool copyIPv6Address(uint8_t (&destination)[16], const uint8_t* source, uint32_t length);

// The three local-address queries of the network ports, on one socket.
bool localIpAddress(NetSDK::SSocket& socket, SString& text);
bool localIpAddress(NetSDK::SSocket& socket, uint8_t (&ipv4)[4]);
bool localIpAddress(NetSDK::SSocket& socket, uint8_t (&ipv6)[16]);
// The local address as text and the local port.
bool localAddress(NetSDK::SSocket& socket, SString& text, uint16_t& port);

// The address that a UDP port opened towards 255.255.255.255 sends its datagrams to; the
// broadcast address itself unless a test, which may not leave the machine, points it at a
// local broadcast address such as 127.255.255.255.
NetSDK::SIPAddress udpBroadcastDestination();
void setUdpBroadcastDestination(const NetSDK::SIPAddress& address);

// Lengths beyond what one socket call takes are offered in part (the port may take fewer).
int32_t socketCallLength(uint32_t length);

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
