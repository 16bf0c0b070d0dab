// The DSA container's working context: domain parameters and one key pair.
#pragma once

#include <cstdint>

#include "quandril/bignum/BigNum.h"

enum : uint32_t {
    QD_DSA_WORDS = 65,         // room for a product of two 1024-bit numbers
    QD_DSA_MAX_SIZE_INDEX = 8, // prime sizes 512 + 64 j bits
    QD_DSA_Q_BYTES = 20,
};

struct DsaContext {
    BigNum* p;
    BigNum* q;
    BigNum* g;
    BigNum* y; // public key
    BigNum* x; // private key
    // (inline storage: five numbers of QD_DSA_WORDS words)
};

// Null when the allocation fails.
DsaContext* DsaContext_new();
// Wipes the whole context (the private key with it) before releasing it; null is ignored.
void DsaContext_free(DsaContext* ctx);
