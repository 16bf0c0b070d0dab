#include "qorix/codec/SByteReader.h"

namespace VantrelFramework {
namespace QORIXSDK {

SByteReader::SByteReader(const uint8_t* begin, const uint8_t* end)
    : m_next(begin)
    , m_end(end != nullptr && begin != nullptr && end >= begin ? end : begin)
    , m_tooShort(false) {}

uint32_t SByteReader::remaining() const {
    return static_cast<uint32_t>(m_end - m_next);
}

bool SByteReader::take(uint32_t n, const uint8_t*& at) {
    if (remaining() < n) {
        m_tooShort = true;
        return false;
    }
    at = m_next;
    m_next += n;
    return true;
}

bool SByteReader::readU8(uint8_t& out) {
    const uint8_t* at = nullptr;
    if (!take(1, at))
        return false;
    out = at[0];
    return true;
}

bool SByteReader::readU16(uint16_t& out) {
    const uint8_t* at = nullptr;
    if (!take(2, at))
        return false;
    out = static_cast<uint16_t>((at[0] << 8) | at[1]);
    return true;
}

bool SByteReader::readU32(uint32_t& out) {
    const uint8_t* at = nullptr;
    if (!take(4, at))
        return false;
    out = (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
          (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
    return true;
}

bool SByteReader::view(uint32_t n, View& out) {
    const uint8_t* at = nullptr;
    if (!take(n, at))
        return false;
    out.data = at;
    out.length = n;
    return true;
}

bool SByteReader::skip(uint32_t n) {
    const uint8_t* at = nullptr;
    return take(n, at);
}

} // namespace QORIXSDK
} // namespace VantrelFramework
