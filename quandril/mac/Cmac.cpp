#include "quandril/mac/Cmac.h"

#include <cstring>

#include "quandril/block/aes/Aes.h"
#include "quandril/container/QuandrilContainer.h"

namespace {

// Ten rounds need eleven round keys of four words, which is the 44 words of roundKeys.
const int kRounds = 10;

// Doubling in GF(2^128): shift left one bit, reduce with Rb = 0x87. The top bit is secret, so
// it picks Rb through a mask, not a branch.
void doubleBlock(const uint8_t in[16], uint8_t out[16]) {
    const uint8_t reduce = uint8_t(0x87 & (0u - uint32_t(in[0] >> 7)));
    for (int i = 0; i < 15; ++i)
        out[i] = uint8_t(in[i] << 1 | in[i + 1] >> 7);
    out[15] = uint8_t(in[15] << 1 ^ reduce);
}

// One CBC step: X becomes AES(X ^ block), encrypted in place.
void fold(CmacContext* ctx, const uint8_t block[16]) {
    for (int i = 0; i < 16; ++i)
        ctx->X[i] ^= block[i];
    aes_encryptBlock(ctx->roundKeys, kRounds, ctx->X, ctx->X);
}

} // namespace

int cmac_init(CmacContext* ctx, const uint8_t* key, uint32_t keyLength) {
    if (keyLength != 16)
        return QD_ERR_INVALID_ARGUMENT;
    std::memset(ctx->X, 0, 16);
    std::memset(ctx->M, 0, 16);
    ctx->count = 0;
    aes_encryptKeySetup(ctx->roundKeys, key, 128);
    uint8_t L[16] = {};
    aes_encryptBlock(ctx->roundKeys, kRounds, L, L);
    doubleBlock(L, ctx->K1);
    doubleBlock(ctx->K1, ctx->K2);
    // Writing through volatile keeps the compiler from dropping stores to an array that is never
    // read again.
    volatile uint8_t* wipe = L;
    for (int i = 0; i < 16; ++i)
        wipe[i] = 0;
    ctx->keyed = 1;
    return QD_OK;
}

int cmac_update(CmacContext* ctx, const uint8_t* data, uint32_t length) {
    if (!ctx->keyed)
        return QD_ERR_INVALID_ARGUMENT;
    if (length == 0)
        return QD_OK;
    // Room left in M, not count + length: the sum can wrap.
    if (length <= 16 - ctx->count) {
        std::memcpy(ctx->M + ctx->count, data, length);
        ctx->count += length;
        return QD_OK;
    }
    uint32_t take = 16 - ctx->count;
    std::memcpy(ctx->M + ctx->count, data, take);
    fold(ctx, ctx->M);
    data += take;
    length -= take;
    // The last 1 to 16 bytes stay behind: only the final knows whether they end the message.
    while (length > 16) {
        fold(ctx, data);
        data += 16;
        length -= 16;
    }
    std::memcpy(ctx->M, data, length);
    ctx->count = length;
    return QD_OK;
}

int cmac_final(CmacContext* ctx, uint8_t tag[16]) {
    if (!ctx->keyed)
        return QD_ERR_INVALID_ARGUMENT;
    const uint8_t* subkey = ctx->K1;
    // A full last block takes K1. A shorter one, the empty message included, is padded with 0x80
    // and zeros and takes K2: count 5 gives the marker at M[5] and 10 zeros.
    if (ctx->count != 16) {
        ctx->M[ctx->count] = 0x80;
        std::memset(ctx->M + ctx->count + 1, 0, 15 - ctx->count);
        subkey = ctx->K2;
    }
    for (int i = 0; i < 16; ++i)
        ctx->M[i] ^= subkey[i];
    fold(ctx, ctx->M);
    std::memcpy(tag, ctx->X, 16);
    // The chain now holds the padded last block: another final or update would be no MAC.
    ctx->keyed = 0;
    return QD_OK;
}
