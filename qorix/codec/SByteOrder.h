#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace QORIXSDK {

inline uint32_t byteSwap32(uint32_t value) {
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
           ((value & 0xFF000000u) >> 24);
}

inline uint16_t byteSwap16(uint16_t value) {
    return static_cast<uint16_t>(((value & 0x00FFu) << 8) | ((value & 0xFF00u) >> 8));
}

// The machine is little-endian, the wire big-endian; the same swap goes both ways.
inline uint16_t hostToNet16(uint16_t value) {
    return byteSwap16(value);
}

inline uint32_t hostToNet32(uint32_t value) {
    return byteSwap32(value);
}

} // namespace QORIXSDK
} // namespace VantrelFramework
