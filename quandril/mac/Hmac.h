// HMAC (RFC 2104, key handling of FIPS 198) over MD5, SHA-1, SHA-256, SHA-384 and SHA-512.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quandril/container/QuandrilContainer.h"
#include "quandril/hash/Md5.h"
#include "quandril/hash/Sha1.h"
#include "quandril/hash/Sha256.h"
#include "quandril/hash/Sha512.h"

struct HmacContext {
    uint32_t algorithmId; // 1032..1036 once initialised, 0 before
    Sha1Context* sha1;
    Sha256Context* sha256;
    Sha512Context* sha384;
    Sha512Context* sha512;
    Md5Context* md5;
    uint32_t blockLength;
    uint8_t* keyBlock; // K0 between init and final
};

// Each returns 0 or a QuandrilError. Update and final on a context that is not initialised
// give QD_ERR_INVALID_ARGUMENT.
int hmac_init(HmacContext* ctx, QuandrilAlgorithmId id, const uint8_t* key, uint32_t keyLength);
int hmac_update(HmacContext* ctx, const uint8_t* data, uint32_t length);
// Writes the tag (16, 20, 32, 48 or 64 bytes) and reports its length when tagLength is not null.
int hmac_final(HmacContext* ctx, uint8_t* tag, uint32_t* tagLength);
// Wipes and frees everything the context holds; it is then as after a fresh allocation.
void hmac_release(HmacContext* ctx);
