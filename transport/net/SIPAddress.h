#pragma once

#include <cstdint>

#include "framework/strings/SString.h"

namespace VantrelFramework {
namespace NetSDK {

// Text forms of raw addresses. The parsers write network-order bytes and report failure as
// false (the output is then unspecified); the wide twins read 16-bit characters.
bool parseIPv4Text(bool strict, const char* text, uint8_t (&out)[4]);
bool parseIPv4TextW(bool strict, const char16_t* text, uint8_t (&out)[4]);
bool parseIPv6Text(const char* text, uint8_t (&out)[16]);
bool parseIPv6TextW(const char16_t* text, uint8_t (&out)[16]);
// out holds at least 16 characters.
void formatIPv4Text(const uint8_t (&bytes)[4], char* out);
// out holds at least 46 characters.
void formatIPv6Text(const uint8_t (&bytes)[16], char* out);
// "addr", "addr%zone" or "[addr%zone]"; a zone that is no number gives scope 0.
bool parseIPv6WithScope(const SString& text, uint8_t (&out)[16], uint32_t& scopeId);

// An IPv4 or IPv6 address value; IPv4 uses bytes 0-3 only, its scope id is always 0.
class SIPAddress {
public:
    static const uint32_t kIPv4 = 0;
    static const uint32_t kIPv6 = 1;

    // The all-zero address of the family.
    explicit SIPAddress(bool ipv6 = false);
    SIPAddress(const uint8_t (&bytes)[16], uint32_t scopeId);
    // Bytes 0-7 are high big-endian, bytes 8-15 low big-endian: note the low half comes first.
    SIPAddress(uint64_t low, uint64_t high, uint32_t scopeId);

    static SIPAddress fromIPv4Value(uint32_t hostOrderValue);
    static SIPAddress fromIPv4Bytes(const uint8_t (&bytes)[4]);
    // Size 4 gives IPv4, 16 gives IPv6 with scope 0, anything else false.
    static bool fromBytes(const uint8_t* bytes, uint32_t size, SIPAddress& out);
    static bool fromIPv6Bytes(const uint8_t* bytes, uint32_t size, uint32_t scopeId, SIPAddress& out);
    // Strict IPv4 first, then IPv6 with an optional zone.
    static bool parse(const SString& text, SIPAddress& out);
    static bool parse(const SString& text, bool ipv6, SIPAddress& out);
    static SIPAddress loopback(bool ipv6);
    static SIPAddress broadcast();
    // address OR NOT mask; false unless both are IPv4.
    static bool broadcastOf(const SIPAddress& address, const SIPAddress& mask, SIPAddress& out);

    bool isIPv6() const { return m_family == kIPv6; }
    uint32_t family() const { return m_family; }
    uint32_t scopeId() const { return m_scopeId; }
    const uint8_t* bytes() const { return m_bytes; }
    uint32_t size() const { return isIPv6() ? 16u : 4u; }
    bool setScopeId(uint32_t scopeId);
    // 2 (AF_INET) or 23 (AF_INET6).
    uint16_t addressFamily() const;

    SString toText(bool withScope) const;
    bool toU64Pair(uint64_t& low, uint64_t& high) const;
    bool toIPv4Value(uint32_t& hostOrderValue) const;
    bool toIPv4(SIPAddress& out) const;
    bool toV4Mapped(SIPAddress& out) const;
    bool toV4Compatible(SIPAddress& out) const;
    // Copies the 64-bit prefix of other; both must be IPv6.
    bool setPrefixFrom(const SIPAddress& other);
    void swap(SIPAddress& other);

    bool isUnspecified() const;
    bool isBroadcast() const;
    bool isLoopback() const;
    bool isMulticast() const;
    bool isUnicast() const;
    bool isLinkLocal() const;
    bool isSiteLocal() const;
    bool isV4Compatible() const;
    bool isV4Mapped() const;

    // IPv4 before IPv6, then the bytes unsigned, then the scope id.
    int compare(const SIPAddress& other) const;
    bool operator==(const SIPAddress& other) const { return compare(other) == 0; }
    bool operator!=(const SIPAddress& other) const { return compare(other) != 0; }
    bool operator<(const SIPAddress& other) const { return compare(other) < 0; }
    bool operator<=(const SIPAddress& other) const { return compare(other) <= 0; }
    bool operator>(const SIPAddress& other) const { return compare(other) > 0; }
    bool operator>=(const SIPAddress& other) const { return compare(other) >= 0; }

private:
    uint32_t hostValue() const;

    uint32_t m_family;
    uint8_t m_bytes[16];
    uint32_t m_scopeId;
};

} // namespace NetSDK
} // namespace VantrelFramework
