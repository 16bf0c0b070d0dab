#pragma once

#include <cstdint>
#include <vector>

namespace VantrelFramework {
namespace QORIXSDK {

// Appends big-endian values to a byte vector it does not own.
class SByteWriter {
public:
    explicit SByteWriter(std::vector<uint8_t>& bytes)
        : m_bytes(&bytes) {}

    void appendU8(uint8_t value);
    void appendU16(uint16_t value);
    void appendU32(uint32_t value);
    void appendBytes(const uint8_t* data, uint32_t count);
    void fill(uint8_t value, uint32_t count);

private:
    std::vector<uint8_t>* m_bytes;
};

} // namespace QORIXSDK
} // namespace VantrelFramework
