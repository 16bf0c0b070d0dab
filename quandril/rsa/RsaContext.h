// The RSA container's working context and the padding ids that select its encodings.
#pragma once

#include <cstdint>

#include "quandril/bignum/BigNum.h"

enum QuandrilRsaPadding : uint32_t {
    QD_RSA_PAD_V15_ENCRYPT = 1131,
    QD_RSA_PAD_OAEP = 1132,
    QD_RSA_PAD_V15_SIGN = 1133,
    QD_RSA_PAD_PSS = 1138,
    QD_RSA_PAD_RAW = 1204,
};

// Directions of the PKCS#1 encoders.
enum : uint32_t { QD_ENCODE = 11111, QD_DECODE = 11112 };

struct RsaContext {
    BigNum* n;
    BigNum* e;
    BigNum* d;
    uint32_t k; // modulus length in bytes
    uint32_t paddingId;
    // (inline storage: three numbers of k/2 + 1 words, room for a product of two k-byte numbers)
};

// Words of every number an RSA context of k bytes works with.
constexpr uint32_t RsaContext_wordsFor(uint32_t k) {
    return k / 2 + 1;
}

// Null when the allocation fails.
RsaContext* RsaContext_new(uint32_t k);
// Wipes the whole context (the private exponent with it) before releasing it; null is ignored.
void RsaContext_free(RsaContext* ctx);
