#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/net/SIPAddress.h"

namespace VantrelFramework {
namespace NetSDK {

// Address and port in the 28-byte Winsock socket-address form, handed to the socket calls as
// it is: family word (2, or 23 for IPv6) in host order, port big-endian, then the IPv4 address
// and zeros, or flow info, the 16 address bytes and the scope id.
class SEndpoint {
public:
    static const uint32_t kRawSize = 28;

    // The "any" address of the family.
    explicit SEndpoint(uint16_t port = 0, bool ipv6 = false);
    SEndpoint(const SIPAddress& address, uint16_t port);

    // Length 16 with family 2 or length 28 with family 23; anything else false.
    static bool fromRaw(const void* raw, uint32_t length, SEndpoint& out);

    bool isIPv6() const { return rawFamily() == 23; }
    uint16_t port() const;
    const uint8_t* raw() const { return m_raw; }
    uint32_t length() const { return isIPv6() ? 28u : 16u; }
    uint16_t rawFamily() const;
    SIPAddress address() const;
    // "addr:port", "[addr%zone]:port"; no ":port" for port 0.
    SString toText() const;
    void swap(SEndpoint& other);

    int compare(const SEndpoint& other) const;
    bool operator==(const SEndpoint& other) const { return compare(other) == 0; }
    bool operator!=(const SEndpoint& other) const { return compare(other) != 0; }
    bool operator<(const SEndpoint& other) const { return compare(other) < 0; }
    bool operator<=(const SEndpoint& other) const { return compare(other) <= 0; }
    bool operator>(const SEndpoint& other) const { return compare(other) > 0; }
    bool operator>=(const SEndpoint& other) const { return compare(other) >= 0; }

private:
    uint8_t m_raw[kRawSize];
};

} // namespace NetSDK
} // namespace VantrelFramework
