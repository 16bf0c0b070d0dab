#include <cstring>

#include "quandril/bignum/BigNumModular.h"
#include "quandril/bignum/ScopedBigNum.h"
#include "quandril/bignum/Montgomery.h"
#include "quandril/container/QuandrilFamily.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/dsa/DsaContext.h"
#include "quandril/dsa/DsaParams.h"
#include "quandril/random/OsSeed.h"
#include "quandril/random/X931.h"

namespace {

constexpr uint32_t kMaxPBits = 512 + 64 * QD_DSA_MAX_SIZE_INDEX;
constexpr uint32_t kQBits = 8 * QD_DSA_Q_BYTES;
constexpr uint32_t kSignatureBytes = 2 * QD_DSA_Q_BYTES;
// A draw of q's bit length lands in [1, q-1] at least half the time, and r or s is zero only
// for a vanishing share of nonces: running out of draws means broken parameters.
constexpr int kMaxDraws = 64;

// Every DSA number has room for the largest parameters.
struct Num : ScopedBigNum {
    Num()
        : ScopedBigNum(QD_DSA_WORDS) {}
};

DsaContext* contextOf(QuandrilContainer* c) {
    if (c == nullptr || c->contextBox == nullptr)
        return nullptr;
    return static_cast<DsaContext*>(*c->contextBox);
}

uint32_t significantBits(QIn bytes, uint32_t length) {
    uint32_t skip = 0;
    while (skip < length && bytes[skip] == 0)
        ++skip;
    if (skip == length)
        return 0;
    uint32_t bits = 8 * (length - skip);
    for (uint8_t top = bytes[skip]; (top & 0x80) == 0; top = uint8_t(top << 1))
        --bits;
    return bits;
}

uint32_t usedWords(const BigNum* n) {
    return (BigNum_bitLength(n) + 31) / 32;
}

void writeWords(const BigNum* v, QOut out, QLen outLength) {
    const uint32_t length = 4 * usedWords(v);
    if (out != nullptr)
        BigNum_toFixedBytes(v, length, out);
    if (outLength != nullptr)
        *outLength = length;
}

// Parameters that signing and key drawing can work with: an odd p, q of 2 to 160 bits, g set.
bool paramsUsable(const DsaContext* ctx) {
    const uint32_t qBits = BigNum_bitLength(ctx->q);
    return !BigNum_isZero(ctx->p) && (ctx->p->words[0] & 1) != 0 && qBits >= 2 && qBits <= kQBits &&
           !BigNum_isZero(ctx->g);
}

// A number in [1, q-1] from the generator over a seed of the operating system.
int drawBelowQ(uint8_t V[16], const BigNum* q, BigNum* k) {
    const uint32_t qBits = BigNum_bitLength(q);
    uint8_t bytes[QD_DSA_Q_BYTES];
    bool drawn = false;
    for (int attempt = 0; attempt < kMaxDraws && !drawn; ++attempt) {
        x931_generate(V, kQBits, bytes);
        BigNum_clear(k);
        for (uint32_t i = 0; i < QD_DSA_Q_BYTES; ++i)
            k->words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
        k->used = 6;
        // Only a q shorter than 160 bits needs the mask; a standard q sees every drawn bit.
        if (qBits < kQBits)
            BigNum_shiftRight(k, k, kQBits - qBits);
        drawn = !BigNum_isZero(k) && BigNum_compareMagnitude(k, q) < 0;
    }
    qd_wipeSecret(bytes, sizeof bytes);
    return drawn ? QD_OK : QD_ERR_INVALID_ARGUMENT;
}

int genParams(QuandrilContainer* c, uint32_t j, QOut p, QLen pLength, QOut q, QLen qLength, QOut g,
              QLen gLength) {
    DsaContext* ctx = contextOf(c);
    if (ctx == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const int status = DsaContext_generateParams(ctx, j);
    if (status != QD_OK)
        return status;
    const uint32_t pBytes = (512 + 64 * j) / 8;
    if (p != nullptr)
        BigNum_toFixedBytes(ctx->p, pBytes, p);
    if (pLength != nullptr)
        *pLength = pBytes;
    if (q != nullptr)
        BigNum_toFixedBytes(ctx->q, QD_DSA_Q_BYTES, q);
    if (qLength != nullptr)
        *qLength = QD_DSA_Q_BYTES;
    writeWords(ctx->g, g, gLength);
    return QD_OK;
}

int setParams(QuandrilContainer* c, QIn p, uint32_t pLength, QIn q, uint32_t qLength, QIn g,
              uint32_t gLength) {
    DsaContext* ctx = contextOf(c);
    if (ctx == nullptr || p == nullptr || q == nullptr || g == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const uint32_t pBits = significantBits(p, pLength);
    if (pBits > kMaxPBits || significantBits(q, qLength) > kQBits || significantBits(g, gLength) > pBits)
        return QD_ERR_INVALID_ARGUMENT;
    BigNum_fromBytes(p, pLength, ctx->p);
    BigNum_fromBytes(q, qLength, ctx->q);
    BigNum_fromBytes(g, gLength, ctx->g);
    return QD_OK;
}

int setKey(QuandrilContainer* c, QIn y, uint32_t yLength, QIn x, uint32_t xLength) {
    DsaContext* ctx = contextOf(c);
    if (ctx == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if ((y != nullptr && significantBits(y, yLength) > kMaxPBits) ||
        (x != nullptr && significantBits(x, xLength) > kQBits))
        return QD_ERR_INVALID_ARGUMENT;
    if (y != nullptr)
        BigNum_fromBytes(y, yLength, ctx->y);
    if (x != nullptr)
        BigNum_fromBytes(x, xLength, ctx->x);
    return QD_OK;
}

int genKeypair(QuandrilContainer* c, QOut y, QLen yLength, QOut x, QLen xLength) {
    DsaContext* ctx = contextOf(c);
    if (ctx == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (!paramsUsable(ctx))
        return QD_ERR_INVALID_ARGUMENT;
    uint8_t V[16];
    if (qd_osRandom(V, sizeof V) != QD_OK)
        return QD_ERR_FAILED;
    Num key, pub;
    int status = key.ok() && pub.ok() ? QD_OK : QD_ERR_NO_MEMORY;
    if (status == QD_OK)
        status = drawBelowQ(V, ctx->q, key);
    qd_wipeSecret(V, sizeof V);
    if (status == QD_OK)
        status = BigNum_modExp(pub, ctx->g, key, ctx->p);
    if (status == QD_OK)
        status = BigNum_copy(ctx->x, key);
    if (status == QD_OK)
        status = BigNum_copy(ctx->y, pub);
    if (status != QD_OK)
        return status;
    writeWords(ctx->y, y, yLength);
    writeWords(ctx->x, x, xLength);
    return QD_OK;
}

// The leftmost bits of the hash, as many as q has room for (at most 20 bytes are read).
int hashNumber(QIn hash, uint32_t hashLength, BigNum* e) {
    return BigNum_fromBytes(hash, hashLength < QD_DSA_Q_BYTES ? hashLength : QD_DSA_Q_BYTES, e);
}

int sigSign(QuandrilContainer* c, QIn hash, uint32_t hashLength, QOut sig, QLen sigLength) {
    DsaContext* ctx = contextOf(c);
    if (ctx == nullptr || (hash == nullptr && hashLength != 0) || sig == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (!paramsUsable(ctx) || BigNum_isZero(ctx->x))
        return QD_ERR_INVALID_ARGUMENT;
    const BigNum* q = ctx->q;
    Num k, kInv, gk, r, s, e, t;
    if (!k.ok() || !kInv.ok() || !gk.ok() || !r.ok() || !s.ok() || !e.ok() || !t.ok())
        return QD_ERR_NO_MEMORY;
    uint8_t V[16];
    if (qd_osRandom(V, sizeof V) != QD_OK)
        return QD_ERR_FAILED;
    int status = hashNumber(hash, hashLength, e);
    bool signed_ = false;
    for (int attempt = 0; status == QD_OK && attempt < kMaxDraws && !signed_; ++attempt) {
        status = drawBelowQ(V, q, k);
        if (status == QD_OK)
            status = BigNum_modExp(gk, ctx->g, k, ctx->p);
        if (status == QD_OK)
            status = BigNum_mod(r, gk, q);
        if (status != QD_OK || BigNum_isZero(r))
            continue;
        status = BigNum_modInverse(kInv, k, q);
        if (status == QD_OK)
            status = BigNum_modMul(t, ctx->x, r, q);
        if (status == QD_OK)
            status = BigNum_add(t, t, e);
        if (status == QD_OK)
            status = BigNum_mod(t, t, q);
        if (status == QD_OK)
            status = BigNum_modMul(s, kInv, t, q);
        signed_ = status == QD_OK && !BigNum_isZero(s);
    }
    qd_wipeSecret(V, sizeof V);
    if (status == QD_OK && !signed_)
        status = QD_ERR_INVALID_ARGUMENT;
    if (status == QD_OK)
        status = BigNum_toFixedBytes(r, QD_DSA_Q_BYTES, sig);
    if (status == QD_OK)
        status = BigNum_toFixedBytes(s, QD_DSA_Q_BYTES, sig + QD_DSA_Q_BYTES);
    if (status == QD_OK && sigLength != nullptr)
        *sigLength = kSignatureBytes;
    return status;
}

int sigVerify(QuandrilContainer* c, QIn hash, uint32_t hashLength, QIn sig, uint32_t sigLength, int* result) {
    DsaContext* ctx = contextOf(c);
    if (ctx == nullptr || (hash == nullptr && hashLength != 0) || sig == nullptr || result == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (sigLength != kSignatureBytes)
        return QD_ERR_INVALID_ARGUMENT;
    if (!paramsUsable(ctx) || BigNum_isZero(ctx->y))
        return QD_ERR_INVALID_ARGUMENT;
    const BigNum* q = ctx->q;
    Num r, s, w, e, u1, u2, a, b, v;
    if (!r.ok() || !s.ok() || !w.ok() || !e.ok() || !u1.ok() || !u2.ok() || !a.ok() || !b.ok() || !v.ok())
        return QD_ERR_NO_MEMORY;
    BigNum_fromBytes(sig, QD_DSA_Q_BYTES, r);
    BigNum_fromBytes(sig + QD_DSA_Q_BYTES, QD_DSA_Q_BYTES, s);
    // Zero is out of range as much as q is: the inverse of 0 must never stand in for one.
    if (BigNum_isZero(r) || BigNum_isZero(s) || BigNum_compareMagnitude(r, q) >= 0 ||
        BigNum_compareMagnitude(s, q) >= 0)
        return QD_ERR_FAILED;
    int status = BigNum_modInverse(w, s, q);
    if (status == QD_OK)
        status = hashNumber(hash, hashLength, e);
    if (status == QD_OK)
        status = BigNum_modMul(u1, e, w, q);
    if (status == QD_OK)
        status = BigNum_modMul(u2, r, w, q);
    if (status == QD_OK)
        status = BigNum_modExp(a, ctx->g, u1, ctx->p);
    if (status == QD_OK)
        status = BigNum_modExp(b, ctx->y, u2, ctx->p);
    if (status == QD_OK)
        status = BigNum_modMul(v, a, b, ctx->p);
    if (status == QD_OK)
        status = BigNum_mod(v, v, q);
    if (status != QD_OK)
        return status;
    *result = BigNum_compareMagnitude(v, r) == 0 ? QD_OK : QD_ERR_VERIFY_FAILED;
    return QD_OK;
}

void* makeContext(QuandrilAlgorithmId) {
    return DsaContext_new();
}

void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId) {
    c->SIG_sign = sigSign;
    c->SIG_verify = sigVerify;
    c->DSA_genParams = genParams;
    c->DSA_setParams = setParams;
    c->DSA_genKeypair = genKeypair;
    c->DSA_setKey = setKey;
}

void releaseContext(QuandrilAlgorithmId, void* context) {
    DsaContext_free(static_cast<DsaContext*>(context));
}

} // namespace

const QuandrilFamily qd_family_dsa = {makeContext, fillSlots, releaseContext};
