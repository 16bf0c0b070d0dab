#pragma once

#include <cstdint>

namespace VantrelFramework {

// Packed digit strings: one 4-bit code per symbol of "0123456789*# -+", two to a byte, high
// nibble first; code 15 (NUL) pads an odd count.

bool packDigits(const char* text, uint32_t length, uint8_t* out, uint32_t size);
// Writes 2 * count characters, no terminator; a pad nibble gives a NUL character.
bool unpackDigits(const uint8_t* bytes, uint32_t count, char* out, uint32_t size);
bool symbolToCode(char symbol, uint8_t& code);
// out[0] = symbol of the high nibble, out[1] = symbol of the low nibble.
char* codesToSymbols(uint8_t byte, char* out);

inline uint8_t highNibble(uint8_t b) {
    return static_cast<uint8_t>((b >> 4) & 0xF);
}
inline uint8_t lowNibble(uint8_t b) {
    return static_cast<uint8_t>(b & 0xF);
}
inline uint8_t toHighNibble(uint8_t code) {
    return static_cast<uint8_t>(code << 4);
}
inline uint8_t bcdValue(uint8_t b) {
    return static_cast<uint8_t>(highNibble(b) * 10 + lowNibble(b));
}

} // namespace VantrelFramework
