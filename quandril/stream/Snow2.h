// SNOW 2.0 keystream generator over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snow2Context {
    uint32_t s[16]; // the shift register as a ring; s_k is s[(position + k) % 16]
    uint32_t R1;
    uint32_t R2;
    uint32_t position;
    uint32_t bigEndianHost;
    uint32_t keyed; // 1 once snow2_init has run: a zero-filled context has no keystream
};

// Key of 16 or 32 bytes (the caller checks the length), 16-byte initial value.
void snow2_init(Snow2Context* ctx, const uint8_t* key, uint32_t keyLength, const uint8_t iv[16]);
// One keystream word.
uint32_t snow2_word(Snow2Context* ctx);
// Sixteen keystream words, as sixteen calls of snow2_word.
void snow2_block(Snow2Context* ctx, uint32_t z[16]);
// out = in XOR keystream, length a multiple of 4 (the caller checks it); in and out may be the same.
void snow2_crypt(Snow2Context* ctx, const uint8_t* in, size_t length, uint8_t* out);
