#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace QORIXSDK {

// Big-endian reader over a byte range it does not own. A read that finds too few bytes marks
// the reader short, answers false and keeps the position.
class SByteReader {
public:
    struct View {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
    };

    SByteReader(const uint8_t* begin, const uint8_t* end);

    bool readU8(uint8_t& out);
    bool readU16(uint16_t& out);
    bool readU32(uint32_t& out);
    // Points at the next n bytes without copying them.
    bool view(uint32_t n, View& out);
    bool skip(uint32_t n);

    uint32_t remaining() const;
    bool isTooShort() const { return m_tooShort; }

private:
    bool take(uint32_t n, const uint8_t*& at);

    const uint8_t* m_next;
    const uint8_t* m_end;
    bool m_tooShort;
};

} // namespace QORIXSDK
} // namespace VantrelFramework
