// MD5 (RFC 1321) over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>

enum { QD_MD5_DIGEST_LENGTH = 16, QD_MD5_BLOCK_LENGTH = 64 };

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2]; // message length in bits, low word first
    uint8_t buffer[64];
};

void md5_init(Md5Context* ctx);
void md5_update(Md5Context* ctx, const uint8_t* data, size_t length);
// Writes the digest and clears the whole context.
void md5_final(Md5Context* ctx, uint8_t digest[16]);
void md5_transform(uint32_t state[4], const uint8_t block[64]);
