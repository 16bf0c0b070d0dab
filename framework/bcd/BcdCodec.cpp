#include "framework/bcd/BcdCodec.h"

namespace VantrelFramework {

namespace {

const char symbols[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '#', ' ', '-', '+', '\0'};

} // namespace

bool symbolToCode(char symbol, uint8_t& code) {
    for (uint8_t i = 0; i < 16; ++i) {
        if (symbols[i] == symbol) {
            code = i;
            return true;
        }
    }
    return false;
}

char* codesToSymbols(uint8_t byte, char* out) {
    out[0] = symbols[highNibble(byte)];
    out[1] = symbols[lowNibble(byte)];
    return out;
}

bool packDigits(const char* text, uint32_t length, uint8_t* out, uint32_t size) {
    // Sizes in 64 bits: length + 1 and 2 * count cannot wrap to a small value.
    if ((static_cast<uint64_t>(length) + 1) / 2 > size)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (i % 2 == 0)
            out[i / 2] = 0;
        uint8_t code;
        if (!symbolToCode(text[i], code))
            return false;
        out[i / 2] |= (i % 2 == 0) ? toHighNibble(code) : code;
    }
    if (length % 2 == 1)
        out[length / 2] |= 0x0F;
    return true;
}

bool unpackDigits(const uint8_t* bytes, uint32_t count, char* out, uint32_t size) {
    if (2 * static_cast<uint64_t>(count) > size)
        return false;
    for (uint32_t k = 0; k < count; ++k)
        codesToSymbols(bytes[k], out + 2 * static_cast<uint64_t>(k));
    return true;
}

} // namespace VantrelFramework
