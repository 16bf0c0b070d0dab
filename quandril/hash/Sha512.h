// SHA-384 and SHA-512 (FIPS 180-2) over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    QD_SHA384_DIGEST_LENGTH = 48,
    QD_SHA512_DIGEST_LENGTH = 64,
    QD_SHA512_BLOCK_LENGTH = 128,
};

struct Sha512Context {
    uint64_t byteCount; // bytes of the whole blocks already transformed; 64 bits so it never wraps
    uint32_t buffered;  // bytes waiting in the buffer
    uint8_t buffer[256];
    uint64_t state[8];
};

void sha384_init(Sha512Context* ctx);
void sha384_update(Sha512Context* ctx, const uint8_t* data, size_t length);
void sha384_final(Sha512Context* ctx, uint8_t digest[48]);
void sha512_init(Sha512Context* ctx);
void sha512_update(Sha512Context* ctx, const uint8_t* data, size_t length);
void sha512_final(Sha512Context* ctx, uint8_t digest[64]);
// Runs the compression over count consecutive 128-byte blocks.
void sha512_transform(Sha512Context* ctx, const uint8_t* blocks, size_t count);
