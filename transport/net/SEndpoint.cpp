#include "transport/net/SEndpoint.h"

#include <cstring>

#include "framework/format/Formatter.h"

namespace VantrelFramework {
namespace NetSDK {

namespace {

const uint16_t kFamilyIPv4 = 2;
const uint16_t kFamilyIPv6 = 23;

void putFamily(uint8_t* raw, uint16_t family) {
    std::memcpy(raw, &family, sizeof(family));
}

void putPort(uint8_t* raw, uint16_t port) {
    raw[2] = static_cast<uint8_t>(port >> 8);
    raw[3] = static_cast<uint8_t>(port);
}

} // namespace

SEndpoint::SEndpoint(uint16_t port, bool ipv6) {
    std::memset(m_raw, 0, sizeof(m_raw));
    putFamily(m_raw, ipv6 ? kFamilyIPv6 : kFamilyIPv4);
    putPort(m_raw, port);
}

SEndpoint::SEndpoint(const SIPAddress& address, uint16_t port) {
    std::memset(m_raw, 0, sizeof(m_raw));
    putPort(m_raw, port);
    if (address.isIPv6()) {
        putFamily(m_raw, kFamilyIPv6);
        std::memcpy(m_raw + 8, address.bytes(), 16);
        uint32_t scopeId = address.scopeId();
        std::memcpy(m_raw + 24, &scopeId, sizeof(scopeId));
    } else {
        putFamily(m_raw, kFamilyIPv4);
        std::memcpy(m_raw + 4, address.bytes(), 4);
    }
}

bool SEndpoint::fromRaw(const void* raw, uint32_t length, SEndpoint& out) {
    if (raw == nullptr || length < 2)
        return false;
    uint16_t family;
    std::memcpy(&family, raw, sizeof(family));
    if (!((length == 16 && family == kFamilyIPv4) || (length == 28 && family == kFamilyIPv6)))
        return false;
    std::memset(out.m_raw, 0, sizeof(out.m_raw));
    std::memcpy(out.m_raw, raw, length);
    return true;
}

uint16_t SEndpoint::port() const {
    return static_cast<uint16_t>((m_raw[2] << 8) | m_raw[3]);
}

uint16_t SEndpoint::rawFamily() const {
    uint16_t family;
    std::memcpy(&family, m_raw, sizeof(family));
    return family;
}

SIPAddress SEndpoint::address() const {
    if (isIPv6()) {
        uint8_t bytes[16];
        std::memcpy(bytes, m_raw + 8, 16);
        uint32_t scopeId;
        std::memcpy(&scopeId, m_raw + 24, sizeof(scopeId));
        return SIPAddress(bytes, scopeId);
    }
    uint8_t bytes[4];
    std::memcpy(bytes, m_raw + 4, 4);
    return SIPAddress::fromIPv4Bytes(bytes);
}

SString SEndpoint::toText() const {
    SString text;
    SString addressText = address().toText(true);
    if (isIPv6()) {
        text.assign("[");
        text.append(addressText);
        text.append("]");
    } else {
        text.assign(addressText);
    }
    if (port() != 0) {
        char portText[16];
        formatBuffer(portText, sizeof(portText), ":%d", static_cast<int32_t>(port()));
        text.append(portText);
    }
    return text;
}

void SEndpoint::swap(SEndpoint& other) {
    uint8_t kept[kRawSize];
    std::memcpy(kept, m_raw, kRawSize);
    std::memcpy(m_raw, other.m_raw, kRawSize);
    std::memcpy(other.m_raw, kept, kRawSize);
}

int SEndpoint::compare(const SEndpoint& other) const {
    int byAddress = address().compare(other.address());
    if (byAddress != 0)
        return byAddress;
    if (port() != other.port())
        return port() < other.port() ? -1 : 1;
    return 0;
}

} // namespace NetSDK
} // namespace VantrelFramework
