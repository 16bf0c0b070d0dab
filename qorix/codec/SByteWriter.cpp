#include "qorix/codec/SByteWriter.h"

namespace VantrelFramework {
namespace QORIXSDK {

void SByteWriter::appendU8(uint8_t value) {
    m_bytes->push_back(value);
}

void SByteWriter::appendU16(uint16_t value) {
    m_bytes->push_back(static_cast<uint8_t>(value >> 8));
    m_bytes->push_back(static_cast<uint8_t>(value));
}

void SByteWriter::appendU32(uint32_t value) {
    m_bytes->push_back(static_cast<uint8_t>(value >> 24));
    m_bytes->push_back(static_cast<uint8_t>(value >> 16));
    m_bytes->push_back(static_cast<uint8_t>(value >> 8));
    m_bytes->push_back(static_cast<uint8_t>(value));
}

void SByteWriter::appendBytes(const uint8_t* data, uint32_t count) {
    if (data == nullptr || count == 0)
        return;
    m_bytes->insert(m_bytes->end(), data, data + count);
}

void SByteWriter::fill(uint8_t value, uint32_t count) {
    m_bytes->insert(m_bytes->end(), count, value);
}

} // namespace QORIXSDK
} // namespace VantrelFramework
