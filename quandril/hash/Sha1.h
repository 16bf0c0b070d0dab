// SHA-1 (FIPS 180-1) over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>

enum { QD_SHA1_DIGEST_LENGTH = 20, QD_SHA1_BLOCK_LENGTH = 64 };

struct Sha1Context {
    uint32_t state[5];
    uint32_t count[2]; // message length in bits: low word, high word
    uint8_t buffer[64];
    uint32_t bigEndianHost;
};

void sha1_init(Sha1Context* ctx);
void sha1_update(Sha1Context* ctx, const uint8_t* data, size_t length);
// Writes the digest and clears the whole context.
void sha1_final(Sha1Context* ctx, uint8_t digest[20]);
void sha1_transform(uint32_t state[5], const uint8_t block[64]);
