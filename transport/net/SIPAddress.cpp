#include "transport/net/SIPAddress.h"

#include <cstring>

#include "framework/format/Formatter.h"
#include "framework/text/TextConversion.h"

namespace VantrelFramework {
namespace NetSDK {

namespace {

template <class C>
bool isDecimalDigit(C c) {
    return c >= '0' && c <= '9';
}

template <class C>
bool isWhitespace(C c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The digit's value in the base, or -1 when it is no digit of that base.
template <class C>
int digitValue(C c, uint32_t base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = static_cast<int>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
        value = static_cast<int>(c - 'a') + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        value = static_cast<int>(c - 'A') + 10;
    return value >= 0 && static_cast<uint32_t>(value) < base ? value : -1;
}

template <class C>
bool parseIPv4Impl(bool strict, const C* text, uint8_t (&out)[4]) {
    if (text == nullptr)
        return false;
    uint32_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    const C* p = text;
    for (;;) {
        if (!isDecimalDigit(*p))
            return false;
        uint32_t base = 10;
        if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) {
            if (strict)
                return false;
            base = 16;
            p += 2;
        } else if (*p == '0' && p[1] >= '0' && p[1] <= '8') {
            if (strict)
                return false;
            base = 8;
        }
        uint32_t value = 0;
        for (int digit; (digit = digitValue(*p, base)) >= 0; ++p) {
            // Values past 32 bits fail instead of wrapping into a valid-looking address.
            if (value > (0xFFFFFFFFu - static_cast<uint32_t>(digit)) / base)
                return false;
            value = value * base + static_cast<uint32_t>(digit);
        }
        parts[count++] = value;
        if (*p != '.')
            break;
        if (count == 4)
            return false;
        ++p;
    }
    if (*p != 0 && !isWhitespace(*p))
        return false;
    if (strict && count != 4)
        return false;
    uint32_t value = 0;
    switch (count) {
    case 1:
        value = parts[0];
        break;
    case 2:
        if (parts[0] > 0xFF || parts[1] > 0xFFFFFF)
            return false;
        value = (parts[0] << 24) | parts[1];
        break;
    case 3:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF)
            return false;
        value = (parts[0] << 24) | (parts[1] << 16) | parts[2];
        break;
    default:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF)
            return false;
        value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
        break;
    }
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
    return true;
}

template <class C>
bool parseIPv6Impl(const C* text, uint8_t (&out)[16]) {
    if (text == nullptr)
        return false;
    uint8_t bytes[16];
    std::memset(bytes, 0, sizeof(bytes));
    int filled = 0;
    int gap = -1;
    const C* p = text;
    bool done = false;
    if (*p == ':') {
        if (p[1] != ':')
            return false;
        gap = 0;
        p += 2;
        done = *p == 0;
    }
    while (!done) {
        const C* groupStart = p;
        uint32_t value = 0;
        int digits = 0;
        for (int digit; (digit = digitValue(*p, 16)) >= 0; ++p, ++digits) {
            value = value * 16 + static_cast<uint32_t>(digit);
            if (value > 0xFFFF)
                return false;
        }
        if (*p == '.') {
            if (filled + 4 > 16)
                return false;
            uint8_t tail[4];
            if (!parseIPv4Impl(true, groupStart, tail))
                return false;
            std::memcpy(bytes + filled, tail, 4);
            filled += 4;
            break;
        }
        if (digits == 0 || filled + 2 > 16)
            return false;
        bytes[filled++] = static_cast<uint8_t>(value >> 8);
        bytes[filled++] = static_cast<uint8_t>(value);
        if (*p == 0)
            break;
        if (*p != ':')
            return false;
        ++p;
        if (*p == ':') {
            if (gap >= 0)
                return false;
            gap = filled;
            ++p;
            if (*p == 0)
                break;
        } else if (*p == 0) {
            return false;
        }
    }
    if (gap >= 0) {
        if (filled == 16)
            return false;
        int moved = filled - gap;
        std::memset(out, 0, 16);
        std::memcpy(out, bytes, static_cast<size_t>(gap));
        std::memcpy(out + 16 - moved, bytes + gap, static_cast<size_t>(moved));
        return true;
    }
    if (filled != 16)
        return false;
    std::memcpy(out, bytes, 16);
    return true;
}

void writeBigEndian64(uint8_t* out, uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

uint64_t readBigEndian64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in[i];
    return value;
}

bool allZero(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

bool parseIPv4Text(bool strict, const char* text, uint8_t (&out)[4]) {
    return parseIPv4Impl(strict, text, out);
}

bool parseIPv4TextW(bool strict, const char16_t* text, uint8_t (&out)[4]) {
    return parseIPv4Impl(strict, text, out);
}

bool parseIPv6Text(const char* text, uint8_t (&out)[16]) {
    return parseIPv6Impl(text, out);
}

bool parseIPv6TextW(const char16_t* text, uint8_t (&out)[16]) {
    return parseIPv6Impl(text, out);
}

void formatIPv4Text(const uint8_t (&bytes)[4], char* out) {
    formatBuffer(out, 16, "%u.%u.%u.%u", static_cast<uint32_t>(bytes[0]), static_cast<uint32_t>(bytes[1]),
                 static_cast<uint32_t>(bytes[2]), static_cast<uint32_t>(bytes[3]));
}

void formatIPv6Text(const uint8_t (&bytes)[16], char* out) {
    uint32_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (static_cast<uint32_t>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    int bestStart = -1;
    int bestLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int start = i;
        while (i < 8 && groups[i] == 0)
            ++i;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
    }
    if (bestLength < 2)
        bestStart = -1;

    const uint32_t kRoom = 46;
    uint32_t used = 0;
    out[0] = 0;
    auto put = [&](const char* format, uint32_t value) {
        int32_t written = formatBuffer(out + used, kRoom - used, format, value);
        if (written > 0)
            used += static_cast<uint32_t>(written);
    };
    if (bestStart == 0 && (bestLength == 6 || (bestLength == 5 && groups[5] == 0xFFFF))) {
        put(bestLength == 6 ? "::" : "::ffff:", 0);
        uint8_t tail[4] = {bytes[12], bytes[13], bytes[14], bytes[15]};
        formatIPv4Text(tail, out + used);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            put("::", 0);
            i += bestLength - 1;
            continue;
        }
        put(i == 0 || i == bestStart + bestLength ? "%x" : ":%x", groups[i]);
    }
}

bool parseIPv6WithScope(const SString& text, uint8_t (&out)[16], uint32_t& scopeId) {
    const char* chars = text.cString();
    uint32_t length = text.length();
    const char* percent = std::strchr(chars, '%');
    if (percent == nullptr) {
        scopeId = 0;
        return parseIPv6Text(chars, out);
    }
    uint32_t position = static_cast<uint32_t>(percent - chars);
    uint32_t start = chars[0] == '[' ? 1u : 0u;
    if (position < start)
        return false;
    SString address(chars + start, position - start);
    if (address.length() != position - start || !parseIPv6Text(address.cString(), out))
        return false;
    uint32_t zoneStart = position + 1;
    uint32_t zoneEnd = length;
    if (zoneEnd > zoneStart && chars[zoneEnd - 1] == ']')
        --zoneEnd;
    scopeId = zoneEnd > zoneStart ? parseUnsigned(chars + zoneStart, zoneEnd - zoneStart, 10) : 0;
    return true;
}

SIPAddress::SIPAddress(bool ipv6)
    : m_family(ipv6 ? kIPv6 : kIPv4)
    , m_scopeId(0) {
    std::memset(m_bytes, 0, sizeof(m_bytes));
}

SIPAddress::SIPAddress(const uint8_t (&bytes)[16], uint32_t scopeId)
    : m_family(kIPv6)
    , m_scopeId(scopeId) {
    std::memcpy(m_bytes, bytes, sizeof(m_bytes));
}

SIPAddress::SIPAddress(uint64_t low, uint64_t high, uint32_t scopeId)
    : m_family(kIPv6)
    , m_scopeId(scopeId) {
    writeBigEndian64(m_bytes, high);
    writeBigEndian64(m_bytes + 8, low);
}

SIPAddress SIPAddress::fromIPv4Value(uint32_t hostOrderValue) {
    SIPAddress address(false);
    address.m_bytes[0] = static_cast<uint8_t>(hostOrderValue >> 24);
    address.m_bytes[1] = static_cast<uint8_t>(hostOrderValue >> 16);
    address.m_bytes[2] = static_cast<uint8_t>(hostOrderValue >> 8);
    address.m_bytes[3] = static_cast<uint8_t>(hostOrderValue);
    return address;
}

SIPAddress SIPAddress::fromIPv4Bytes(const uint8_t (&bytes)[4]) {
    SIPAddress address(false);
    std::memcpy(address.m_bytes, bytes, 4);
    return address;
}

bool SIPAddress::fromBytes(const uint8_t* bytes, uint32_t size, SIPAddress& out) {
    if (bytes == nullptr)
        return false;
    if (size == 4) {
        out = SIPAddress(false);
        std::memcpy(out.m_bytes, bytes, 4);
        return true;
    }
    return fromIPv6Bytes(bytes, size, 0, out);
}

bool SIPAddress::fromIPv6Bytes(const uint8_t* bytes, uint32_t size, uint32_t scopeId, SIPAddress& out) {
    if (bytes == nullptr || size != 16)
        return false;
    out = SIPAddress(true);
    std::memcpy(out.m_bytes, bytes, 16);
    out.m_scopeId = scopeId;
    return true;
}

bool SIPAddress::parse(const SString& text, SIPAddress& out) {
    return parse(text, false, out) || parse(text, true, out);
}

bool SIPAddress::parse(const SString& text, bool ipv6, SIPAddress& out) {
    if (ipv6) {
        uint8_t bytes[16];
        uint32_t scopeId = 0;
        if (!parseIPv6WithScope(text, bytes, scopeId))
            return false;
        out = SIPAddress(bytes, scopeId);
        return true;
    }
    uint8_t bytes[4];
    if (!parseIPv4Text(true, text.cString(), bytes))
        return false;
    out = fromIPv4Bytes(bytes);
    return true;
}

SIPAddress SIPAddress::loopback(bool ipv6) {
    if (!ipv6)
        return fromIPv4Value(0x7F000001);
    SIPAddress address(true);
    address.m_bytes[15] = 1;
    return address;
}

SIPAddress SIPAddress::broadcast() {
    return fromIPv4Value(0xFFFFFFFF);
}

bool SIPAddress::broadcastOf(const SIPAddress& address, const SIPAddress& mask, SIPAddress& out) {
    if (address.isIPv6() || mask.isIPv6())
        return false;
    out = fromIPv4Value(address.hostValue() | ~mask.hostValue());
    return true;
}

bool SIPAddress::setScopeId(uint32_t scopeId) {
    if (!isIPv6())
        return false;
    m_scopeId = scopeId;
    return true;
}

uint16_t SIPAddress::addressFamily() const {
    return isIPv6() ? 23 : 2;
}

SString SIPAddress::toText(bool withScope) const {
    char text[64];
    if (!isIPv6()) {
        uint8_t bytes[4] = {m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]};
        formatIPv4Text(bytes, text);
        return SString(text);
    }
    formatIPv6Text(m_bytes, text);
    if (withScope && m_scopeId != 0) {
        uint32_t used = SString::rawLength(text);
        // Unsigned, so that zone indexes above 2^31 read back as themselves.
        formatBuffer(text + used, sizeof(text) - used, "%%%u", m_scopeId);
    }
    return SString(text);
}

bool SIPAddress::toU64Pair(uint64_t& low, uint64_t& high) const {
    if (!isIPv6())
        return false;
    high = readBigEndian64(m_bytes);
    low = readBigEndian64(m_bytes + 8);
    return true;
}

uint32_t SIPAddress::hostValue() const {
    const uint8_t* b = isIPv6() ? m_bytes + 12 : m_bytes;
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

bool SIPAddress::toIPv4Value(uint32_t& hostOrderValue) const {
    if (isIPv6() && !isV4Mapped() && !isV4Compatible())
        return false;
    hostOrderValue = hostValue();
    return true;
}

bool SIPAddress::toIPv4(SIPAddress& out) const {
    uint32_t value = 0;
    if (!toIPv4Value(value))
        return false;
    out = fromIPv4Value(value);
    return true;
}

bool SIPAddress::toV4Mapped(SIPAddress& out) const {
    if (isIPv6()) {
        if (!isV4Mapped())
            return false;
        out = *this;
        return true;
    }
    uint8_t bytes[16] = {0, 0, 0,    0,    0,          0,          0,          0,
                         0, 0, 0xFF, 0xFF, m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]};
    out = SIPAddress(bytes, 0);
    return true;
}

bool SIPAddress::toV4Compatible(SIPAddress& out) const {
    if (isIPv6()) {
        if (!isV4Compatible())
            return false;
        out = *this;
        return true;
    }
    uint8_t bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]};
    out = SIPAddress(bytes, 0);
    return true;
}

bool SIPAddress::setPrefixFrom(const SIPAddress& other) {
    if (!isIPv6() || !other.isIPv6())
        return false;
    std::memcpy(m_bytes, other.m_bytes, 8);
    return true;
}

void SIPAddress::swap(SIPAddress& other) {
    SIPAddress kept = *this;
    *this = other;
    other = kept;
}

bool SIPAddress::isUnspecified() const {
    return isIPv6() ? allZero(m_bytes, 16) : hostValue() == 0;
}

bool SIPAddress::isBroadcast() const {
    return !isIPv6() && hostValue() == 0xFFFFFFFF;
}

bool SIPAddress::isLoopback() const {
    if (!isIPv6())
        return (hostValue() & 0xFF000000) == 0x7F000000;
    return allZero(m_bytes, 15) && m_bytes[15] == 1;
}

bool SIPAddress::isMulticast() const {
    return isIPv6() ? m_bytes[0] == 0xFF : (hostValue() & 0xF0000000) == 0xE0000000;
}

bool SIPAddress::isUnicast() const {
    return !isUnspecified() && !isBroadcast() && !isMulticast();
}

bool SIPAddress::isLinkLocal() const {
    if (isIPv6())
        return m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0x80;
    return (hostValue() & 0xFFFF0000) == 0xA9FE0000;
}

bool SIPAddress::isSiteLocal() const {
    if (isIPv6())
        return m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0xC0;
    uint32_t v = hostValue();
    return (v & 0xFF000000) == 0x0A000000 || (v & 0xFFFF0000) == 0xC0A80000 ||
           (v >= 0xAC100000 && v <= 0xAC1FFFFF);
}

bool SIPAddress::isV4Compatible() const {
    if (!isIPv6())
        return true;
    if (!allZero(m_bytes, 12))
        return false;
    uint32_t tail = hostValue();
    return tail != 0 && tail != 1;
}

bool SIPAddress::isV4Mapped() const {
    if (!isIPv6())
        return true;
    return allZero(m_bytes, 10) && m_bytes[10] == 0xFF && m_bytes[11] == 0xFF;
}

int SIPAddress::compare(const SIPAddress& other) const {
    if (size() != other.size())
        return size() < other.size() ? -1 : 1;
    int bytes = std::memcmp(m_bytes, other.m_bytes, size());
    if (bytes != 0)
        return bytes < 0 ? -1 : 1;
    if (m_scopeId != other.m_scopeId)
        return m_scopeId < other.m_scopeId ? -1 : 1;
    return 0;
}

} // namespace NetSDK
} // namespace VantrelFramework
