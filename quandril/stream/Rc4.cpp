#include "quandril/stream/Rc4.h"

#include <cstring>

void rc4_setKey(Rc4Context* ctx, const uint8_t* key, uint32_t keyLength) {
    ctx->keyLength = keyLength;
    std::memcpy(ctx->key, key, keyLength);
    ctx->i = ctx->j = 0;
    for (int k = 0; k < 256; ++k)
        ctx->S[k] = uint8_t(k);
    uint32_t t = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        t = (t + ctx->S[k] + key[k % keyLength]) & 0xff;
        uint8_t s = ctx->S[k];
        ctx->S[k] = ctx->S[t];
        ctx->S[t] = s;
    }
}

void rc4_crypt(Rc4Context* ctx, const uint8_t* in, size_t length, uint8_t* out) {
    uint32_t i = ctx->i, j = ctx->j;
    uint8_t* S = ctx->S;
    for (size_t n = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        uint8_t si = S[i];
        j = (j + si) & 0xff;
        uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        out[n] = in[n] ^ S[(si + sj) & 0xff];
    }
    ctx->i = i;
    ctx->j = j;
}
