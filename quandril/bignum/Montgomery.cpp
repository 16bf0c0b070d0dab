#include "quandril/bignum/Montgomery.h"

#include <algorithm>
#include <cstring>

#include "platform/crt/Heap.h"
#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumModular.h"
#include "quandril/bignum/BigNumDivide.h"
#include "quandril/bignum/BigNumWords.h"

using namespace qd_bn;

namespace {

constexpr size_t headerSize() {
    return (sizeof(MontgomeryContext) + alignof(BigNum) - 1) / alignof(BigNum) * alignof(BigNum);
}

// REDC of T (len words, len > nN): leaves T / R mod N, reduced by one subtraction, in T[nN..len).
// Returns the trimmed length of the result, which starts at T + nN.
uint32_t reduceInPlace(uint32_t* T, uint32_t len, const uint32_t* N, uint32_t nN, uint32_t n0prime) {
    for (uint32_t i = 0; i < nN; ++i) {
        const uint32_t m = T[i] * n0prime;
        uint32_t carry = mulAddWords(T + i, N, nN, m);
        for (uint32_t j = i + nN; carry != 0 && j < len; ++j) {
            const uint64_t s = uint64_t(T[j]) + carry;
            T[j] = uint32_t(s);
            carry = uint32_t(s >> 32);
        }
    }
    uint32_t* res = T + nN;
    uint32_t n = trimmed(res, len - nN);
    if (compareWords(res, n, N, nN) >= 0) {
        subWords(res, res, n, N, nN);
        n = trimmed(res, n);
    }
    return n;
}

// The fused product and reduction for a modulus of W words, operands below R: the curve sizes,
// where the multiplication dominates a scalar multiplication.
template <uint32_t W>
int montMulFixed(BigNum* r, const BigNum* a, uint32_t na, const BigNum* b, uint32_t nb, const uint32_t* N,
                 uint32_t n0prime) {
    uint32_t A[W] = {}, B[W] = {}, T[2 * W + 1] = {};
    std::memcpy(A, a->words, size_t(na) * 4);
    std::memcpy(B, b->words, size_t(nb) * 4);
    for (uint32_t i = 0; i < W; ++i) {
        uint64_t carry = 0;
        for (uint32_t j = 0; j < W; ++j) {
            carry += uint64_t(A[i]) * B[j] + T[i + j];
            T[i + j] = uint32_t(carry);
            carry >>= 32;
        }
        T[i + W] = uint32_t(carry);
    }
    uint32_t hi = 0;
    for (uint32_t i = 0; i < W; ++i) {
        const uint32_t m = T[i] * n0prime;
        uint64_t carry = 0;
        for (uint32_t j = 0; j < W; ++j) {
            carry += uint64_t(m) * N[j] + T[i + j];
            T[i + j] = uint32_t(carry);
            carry >>= 32;
        }
        const uint64_t sum = uint64_t(T[i + W]) + carry + hi;
        T[i + W] = uint32_t(sum);
        hi = uint32_t(sum >> 32);
    }
    T[2 * W] = hi;
    uint32_t* res = T + W;
    if (hi != 0 || compareWords(res, trimmed(res, W), N, W) >= 0)
        subWords(res, res, W + 1, N, W);
    const uint32_t n = trimmed(res, W);
    if (n > r->capacity)
        return QD_ERR_TOO_SMALL;
    std::memcpy(r->words, res, size_t(n) * 4);
    r->used = n;
    r->sign = 0;
    return QD_OK;
}

} // namespace

MontgomeryContext* MontgomeryContext_new(uint32_t capacity) {
    const size_t size = headerSize() + 3 * BigNum_blockSize(capacity);
    unsigned char* block = static_cast<unsigned char*>(qd_malloc(size));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, size);
    MontgomeryContext* ctx = reinterpret_cast<MontgomeryContext*>(block);
    unsigned char* storage = block + headerSize();
    ctx->bits = 0;
    ctx->RR = BigNum_init(storage, capacity);
    ctx->N = BigNum_init(storage + BigNum_blockSize(capacity), capacity);
    ctx->Ni = BigNum_init(storage + 2 * BigNum_blockSize(capacity), capacity);
    ctx->n0prime = 0;
    return ctx;
}

void MontgomeryContext_free(MontgomeryContext* ctx) {
    if (ctx == nullptr)
        return;
    qd_free(ctx);
}

int MontgomeryContext_set(MontgomeryContext* ctx, const BigNum* m) {
    if (ctx == nullptr || m == nullptr)
        return QD_ERR_INVALID_ARGUMENT;
    if (BigNum_compareMagnitude(ctx->N, m) == 0)
        return QD_OK;
    const uint32_t nm = trimmedUsed(m);
    if (nm == 0)
        return QD_ERR_NO_INVERSE;
    if (nm > ctx->N->capacity)
        return QD_ERR_TOO_SMALL;
    // t = 2^-32 mod n0 and Ni = (t * 2^32 - 1) / n0 = -n0^-1 mod 2^32.
    alignas(BigNum) unsigned char n0Storage[BigNum_blockSize(2)];
    alignas(BigNum) unsigned char r32Storage[BigNum_blockSize(3)];
    alignas(BigNum) unsigned char tStorage[BigNum_blockSize(6)];
    alignas(BigNum) unsigned char niStorage[BigNum_blockSize(6)];
    BigNum* n0 = BigNum_init(n0Storage, 2);
    BigNum* r32 = BigNum_init(r32Storage, 3);
    BigNum* t = BigNum_init(tStorage, 6);
    BigNum* ni = BigNum_init(niStorage, 6);
    n0->words[0] = m->words[0];
    n0->used = 1;
    r32->words[1] = 1;
    r32->used = 2;
    int status = BigNum_modInverse(t, r32, n0);
    if (status != QD_OK)
        return status;
    if (BigNum_isZero(t))
        return QD_ERR_NO_INVERSE;
    status = BigNum_shiftLeft(t, t, 32);
    if (status == QD_OK)
        status = BigNum_sub(t, t, BigNum_one);
    if (status == QD_OK)
        status = BigNum_divide(ni, nullptr, t, n0);
    if (status != QD_OK)
        return status;

    Scratch big(size_t(2) * nm + 1);
    Scratch rr(nm);
    if (!big.ok() || !rr.ok())
        return QD_ERR_NO_MEMORY;
    std::memset(big.get(), 0, (size_t(2) * nm + 1) * 4);
    big.get()[2 * nm] = 1;
    status = divideWords(nullptr, rr.get(), big.get(), 2 * nm + 1, m->words, nm);
    if (status != QD_OK)
        return status;

    BigNum_clear(ctx->N);
    BigNum_clear(ctx->RR);
    BigNum_clear(ctx->Ni);
    assignWords(ctx->N, m->words, nm, 0);
    assignWords(ctx->RR, rr.get(), nm, 0);
    assignWords(ctx->Ni, ni->words, ni->used, 0);
    ctx->bits = 32 * nm;
    ctx->n0prime = ni->used != 0 ? ni->words[0] : 0;
    return QD_OK;
}

int BigNum_montReduce(BigNum* r, const BigNum* t, const MontgomeryContext* ctx) {
    const uint32_t nt = trimmedUsed(t);
    const uint32_t nN = trimmedUsed(ctx->N);
    if (nt == 0 || nN == 0) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    const uint32_t len = std::max(nt, nN) + nN + 1;
    Scratch T(len);
    if (!T.ok())
        return QD_ERR_NO_MEMORY;
    std::memcpy(T.get(), t->words, size_t(nt) * 4);
    std::memset(T.get() + nt, 0, size_t(len - nt) * 4);
    const uint32_t n = reduceInPlace(T.get(), len, ctx->N->words, nN, ctx->n0prime);
    return assignWords(r, T.get() + nN, n, 0);
}

int BigNum_montMul(BigNum* r, const BigNum* a, const BigNum* b, const MontgomeryContext* ctx) {
    const uint32_t na = trimmedUsed(a);
    const uint32_t nb = trimmedUsed(b);
    const uint32_t nN = trimmedUsed(ctx->N);
    if (na == 0 || nb == 0 || nN == 0) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    if (na <= nN && nb <= nN) {
        if (nN == 5)
            return montMulFixed<5>(r, a, na, b, nb, ctx->N->words, ctx->n0prime);
        if (nN == 6)
            return montMulFixed<6>(r, a, na, b, nb, ctx->N->words, ctx->n0prime);
    }
    const uint32_t len = std::max(na + nb, nN) + nN + 1;
    Scratch T(len);
    if (!T.ok())
        return QD_ERR_NO_MEMORY;
    mulWords(T.get(), a->words, na, b->words, nb);
    std::memset(T.get() + na + nb, 0, size_t(len - na - nb) * 4);
    const uint32_t n = reduceInPlace(T.get(), len, ctx->N->words, nN, ctx->n0prime);
    return assignWords(r, T.get() + nN, n, 0);
}

int BigNum_modExp(BigNum* r, const BigNum* base, const BigNum* exp, const BigNum* m) {
    const uint32_t cap = std::max({base->capacity, exp->capacity, m->capacity, trimmedUsed(m) + 1, 2u});
    MontgomeryContext* ctx = MontgomeryContext_new(cap);
    if (ctx == nullptr)
        return QD_ERR_NO_MEMORY;
    ScratchNum acc(cap), b(cap);
    int status = (acc.ok() && b.ok()) ? QD_OK : QD_ERR_NO_MEMORY;
    if (status == QD_OK)
        status = MontgomeryContext_set(ctx, m);
    if (status == QD_OK)
        status = BigNum_montMul(acc, BigNum_one, ctx->RR, ctx);
    if (status == QD_OK)
        status = BigNum_montMul(b, base, ctx->RR, ctx);
    if (status == QD_OK) {
        const uint32_t ne = trimmedUsed(exp);
        const uint32_t* e = exp->words;
        for (uint32_t bit = BigNum_bitLength(exp); status == QD_OK && bit-- > 0;) {
            status = BigNum_montMul(acc, acc, acc, ctx);
            if (status == QD_OK && bit / 32 < ne && ((e[bit / 32] >> (bit % 32)) & 1) != 0) {
                status = BigNum_montMul(acc, acc, b, ctx);
            }
        }
    }
    if (status == QD_OK)
        status = BigNum_montReduce(r, acc, ctx);
    BigNum_wipe(acc);
    BigNum_wipe(b);
    MontgomeryContext_free(ctx);
    return status;
}
