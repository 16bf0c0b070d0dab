// RC4 keystream over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>

struct Rc4Context {
    uint32_t keyLength;
    uint32_t i;
    uint32_t j;
    uint8_t S[256];
    uint8_t key[32];
};

// Key of 1 to 32 bytes (the caller checks the length).
void rc4_setKey(Rc4Context* ctx, const uint8_t* key, uint32_t keyLength);
// out = in XOR keystream; in and out may be the same buffer.
void rc4_crypt(Rc4Context* ctx, const uint8_t* in, size_t length, uint8_t* out);
