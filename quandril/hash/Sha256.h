// SHA-256 (FIPS 180-2) over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>

enum { QD_SHA256_DIGEST_LENGTH = 32, QD_SHA256_BLOCK_LENGTH = 64 };

struct Sha256Context {
    uint64_t byteCount; // bytes of the whole blocks already transformed; 64 bits so it never wraps
    uint32_t buffered;  // bytes waiting in the buffer
    uint8_t buffer[128];
    uint32_t state[8];
};

void sha256_init(Sha256Context* ctx);
void sha256_update(Sha256Context* ctx, const uint8_t* data, size_t length);
void sha256_final(Sha256Context* ctx, uint8_t digest[32]);
// Runs the compression over count consecutive 64-byte blocks.
void sha256_transform(Sha256Context* ctx, const uint8_t* blocks, size_t count);
// The same compression without the vector message schedule: what hosts without AVX and BMI2 run.
void sha256_transformPortable(Sha256Context* ctx, const uint8_t* blocks, size_t count);
