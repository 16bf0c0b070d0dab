#include "quandril/dsa/DsaParams.h"
#include "quandril/bignum/ScopedBigNum.h"

#include <cstring>

#include "quandril/bignum/BigNumPrime.h"
#include "quandril/bignum/Montgomery.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/hash/Sha1.h"
#include "quandril/random/OsSeed.h"
#include "quandril/random/X931.h"

namespace {

constexpr uint32_t kSeedBytes = 20;
constexpr uint32_t kQRounds = 18;
constexpr uint32_t kPRounds = 5;
constexpr uint32_t kCounters = 4096;

// Every DSA number has room for the largest parameters.
struct Num : ScopedBigNum {
    Num()
        : ScopedBigNum(QD_DSA_WORDS) {}
};

// SHA-1 of (seed + add) mod 2^160, the seed read as a big-endian number.
void hashOffsetSeed(const uint8_t seed[kSeedBytes], uint32_t add, uint8_t digest[20]) {
    uint8_t s[kSeedBytes];
    uint32_t carry = add;
    for (int i = kSeedBytes - 1; i >= 0; --i) {
        const uint32_t sum = uint32_t(seed[i]) + (carry & 0xFF);
        s[i] = uint8_t(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
    Sha1Context ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, s, kSeedBytes);
    sha1_final(&ctx, digest);
}

// q from the seed: SHA-1(SEED) xor SHA-1(SEED + 1) with its top and bottom bits set.
int candidateQ(const uint8_t seed[kSeedBytes], BigNum* q) {
    uint8_t u[20], v[20];
    hashOffsetSeed(seed, 0, u);
    hashOffsetSeed(seed, 1, v);
    for (int i = 0; i < 20; ++i)
        u[i] ^= v[i];
    u[0] |= 0x80;
    u[19] |= 0x01;
    BigNum_fromBytes(u, 20, q);
    return BigNum_isProbablePrime(q, kQRounds);
}

// Searches p for this q and seed; QD_ERR_INVALID_ARGUMENT when all counters fail.
int searchP(const uint8_t seed[kSeedBytes], uint32_t L, const BigNum* q, BigNum* p) {
    const uint32_t n = (L - 1) / 160;
    const uint32_t pBytes = L / 8;
    uint8_t w[20 * 7];
    Num twoQ, X, c;
    if (!twoQ.ok() || !X.ok() || !c.ok())
        return QD_ERR_NO_MEMORY;
    int status = BigNum_add(twoQ, q, q);
    uint32_t offset = 2;
    for (uint32_t counter = 0; status == QD_OK && counter < kCounters; ++counter, offset += n + 1) {
        // W = V_n .. V_1 V_0, V_0 last; X = its low L bits with bit L - 1 set.
        for (uint32_t k = 0; k <= n; ++k)
            hashOffsetSeed(seed, offset + k, w + 20 * (n - k));
        uint8_t* x = w + 20 * (n + 1) - pBytes;
        x[0] |= 0x80;
        status = BigNum_fromBytes(x, pBytes, X);
        if (status == QD_OK)
            status = BigNum_mod(c, X, twoQ);
        if (status == QD_OK)
            status = BigNum_sub(p, X, c);
        if (status == QD_OK)
            status = BigNum_add(p, p, BigNum_one);
        if (status != QD_OK)
            break;
        if (BigNum_bitLength(p) < L)
            continue;
        const int prime = BigNum_isProbablePrime(p, kPRounds);
        if (prime != QD_ERR_INVALID_ARGUMENT)
            return prime;
    }
    return status == QD_OK ? QD_ERR_INVALID_ARGUMENT : status;
}

// g = h^((p-1)/q) mod p for a random h below p, until g is above 1.
int drawGenerator(uint8_t V[16], uint32_t L, const BigNum* p, const BigNum* q, BigNum* g) {
    Num pm1, e, rem, h;
    if (!pm1.ok() || !e.ok() || !rem.ok() || !h.ok())
        return QD_ERR_NO_MEMORY;
    int status = BigNum_sub(pm1, p, BigNum_one);
    if (status == QD_OK)
        status = BigNum_divide(e, rem, pm1, q);
    uint8_t bytes[128];
    while (status == QD_OK) {
        x931_generate(V, L, bytes);
        BigNum_clear(h);
        for (uint32_t i = 0; i < L / 8; ++i)
            h->words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
        h->used = L / 32 + 1;
        if (BigNum_compareMagnitude(h, p) >= 0)
            continue;
        status = BigNum_modExp(g, h, e, p);
        if (status == QD_OK && BigNum_compareMagnitude(g, BigNum_one) > 0)
            break;
    }
    qd_wipeSecret(bytes, sizeof bytes);
    return status;
}

} // namespace

int DsaContext_generateParams(DsaContext* ctx, uint32_t j) {
    if (j > QD_DSA_MAX_SIZE_INDEX)
        return QD_ERR_INVALID_ARGUMENT;
    const uint32_t L = 512 + 64 * j;
    uint8_t seed[kSeedBytes];
    int status;
    for (;;) {
        if (qd_osRandom(seed, kSeedBytes) != QD_OK)
            return QD_ERR_FAILED;
        seed[0] |= 0x80;
        seed[19] |= 0x01;
        status = candidateQ(seed, ctx->q);
        if (status == QD_ERR_INVALID_ARGUMENT)
            continue;
        if (status == QD_OK)
            status = searchP(seed, L, ctx->q, ctx->p);
        if (status != QD_ERR_INVALID_ARGUMENT)
            break;
    }
    if (status == QD_OK)
        status = drawGenerator(seed, L, ctx->p, ctx->q, ctx->g);
    if (status != QD_OK) {
        BigNum_clear(ctx->p);
        BigNum_clear(ctx->q);
        BigNum_clear(ctx->g);
    }
    return status;
}
