#include "quandril/ec/EcPoint.h"

#include <cstring>

#include "quandril/container/SecretWipe.h"
#include "platform/crt/Heap.h"
#include "quandril/bignum/BigNumModular.h"
#include "quandril/ec/EcField.h"

namespace {

constexpr size_t alignedHeader(size_t size) {
    return (size + 7) / 8 * 8;
}

bool atInfinity(const EcPoint* P) {
    return P->infinity != 0 || EcPoint_isZero(P);
}

} // namespace

EcPoint* EcPoint_init(void* block) {
    EcPoint* P = static_cast<EcPoint*>(block);
    unsigned char* storage = static_cast<unsigned char*>(block) + alignedHeader(sizeof(EcPoint));
    const size_t step = BigNum_blockSize(EC_NUM_WORDS);
    P->infinity = 0;
    P->X = BigNum_init(storage, EC_NUM_WORDS);
    P->Y = BigNum_init(storage + step, EC_NUM_WORDS);
    P->Z = BigNum_init(storage + 2 * step, EC_NUM_WORDS);
    P->Z2 = BigNum_init(storage + 3 * step, EC_NUM_WORDS);
    P->Z3 = BigNum_init(storage + 4 * step, EC_NUM_WORDS);
    return P;
}

static_assert(alignedHeader(sizeof(EcPoint)) + 5 * BigNum_blockSize(EC_NUM_WORDS) <= EcPoint_blockSize(),
              "point block holds its numbers");

EcPoint* EcPoint_new() {
    void* block = qd_malloc(EcPoint_blockSize());
    if (block == nullptr)
        return nullptr;
    return EcPoint_init(block);
}

void EcPoint_free(EcPoint* point) {
    if (point == nullptr)
        return;
    qd_wipeSecret(point, EcPoint_blockSize());
    qd_free(point);
}

bool EcPoint_isZero(const EcPoint* point) {
    return BigNum_isZero(point->X) || BigNum_isZero(point->Y);
}

int EcPoint_copy(EcPoint* dst, const EcPoint* src) {
    if (dst == src)
        return QD_OK;
    dst->infinity = src->infinity;
    int status = BigNum_copy(dst->X, src->X);
    if (status == QD_OK)
        status = BigNum_copy(dst->Y, src->Y);
    if (status == QD_OK)
        status = BigNum_copy(dst->Z, src->Z);
    if (status == QD_OK)
        status = BigNum_copy(dst->Z2, src->Z2);
    if (status == QD_OK)
        status = BigNum_copy(dst->Z3, src->Z3);
    return status;
}

using qd_ec::fieldAdd;
using qd_ec::fieldMul;
using qd_ec::FieldNum;
using qd_ec::fieldSub;

int EcPoint_double(EcPoint* R, const EcPoint* A, const BigNum* aM, const BigNum*,
                   const MontgomeryContext* mont) {
    if (atInfinity(A)) {
        R->infinity = 1;
        return QD_OK;
    }
    const BigNum* p = mont->N;
    FieldNum y2, s, m, t, x3, y3, z3;
    // S = 4XY^2, M = 3X^2 + aZ^4
    fieldMul(y2, A->Y, A->Y, mont);
    fieldMul(s, A->X, y2, mont);
    fieldAdd(s, s, s, p);
    fieldAdd(s, s, s, p);
    fieldMul(m, A->X, A->X, mont);
    fieldAdd(t, m, m, p);
    fieldAdd(m, t, m, p);
    fieldMul(t, A->Z, A->Z3, mont);
    fieldMul(t, aM, t, mont);
    fieldAdd(m, m, t, p);
    // X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4, Z3 = 2YZ
    fieldMul(x3, m, m, mont);
    fieldSub(x3, x3, s, p);
    fieldSub(x3, x3, s, p);
    fieldSub(t, s, x3, p);
    fieldMul(y3, m, t, mont);
    fieldMul(t, y2, y2, mont);
    fieldAdd(t, t, t, p);
    fieldAdd(t, t, t, p);
    fieldAdd(t, t, t, p);
    fieldSub(y3, y3, t, p);
    fieldMul(z3, A->Y, A->Z, mont);
    fieldAdd(z3, z3, z3, p);
    BigNum_copy(R->X, x3);
    BigNum_copy(R->Y, y3);
    BigNum_copy(R->Z, z3);
    fieldMul(R->Z2, z3, z3, mont);
    fieldMul(R->Z3, R->Z2, z3, mont);
    R->infinity = 0;
    return QD_OK;
}

int EcPoint_add(EcPoint* R, const EcPoint* A, const EcPoint* B, const BigNum* aM, const BigNum* bM,
                const MontgomeryContext* mont) {
    if (atInfinity(A))
        return EcPoint_copy(R, B);
    if (atInfinity(B))
        return EcPoint_copy(R, A);
    const BigNum* p = mont->N;
    FieldNum u1, u2, s1, s2, h, r, h2, h3, t, x3, y3, z3;
    fieldMul(u1, A->X, B->Z2, mont);
    fieldMul(u2, B->X, A->Z2, mont);
    fieldMul(s1, A->Y, B->Z3, mont);
    fieldMul(s2, B->Y, A->Z3, mont);
    fieldSub(h, u2, u1, p);
    fieldSub(r, s2, s1, p);
    if (BigNum_isZero(h)) {
        if (!BigNum_isZero(r)) {
            R->infinity = 1;
            return QD_ERR_POINT_AT_INFINITY;
        }
        return EcPoint_double(R, A, aM, bM, mont);
    }
    // X3 = r^2 - 2 U1 H^2 - H^3, Y3 = r (U1 H^2 - X3) - S1 H^3, Z3 = Z1 Z2 H
    fieldMul(h2, h, h, mont);
    fieldMul(h3, h2, h, mont);
    fieldMul(u1, u1, h2, mont);
    fieldMul(x3, r, r, mont);
    fieldSub(x3, x3, u1, p);
    fieldSub(x3, x3, u1, p);
    fieldSub(x3, x3, h3, p);
    fieldSub(t, u1, x3, p);
    fieldMul(y3, r, t, mont);
    fieldMul(t, s1, h3, mont);
    fieldSub(y3, y3, t, p);
    fieldMul(z3, A->Z, B->Z, mont);
    fieldMul(z3, z3, h, mont);
    BigNum_copy(R->X, x3);
    BigNum_copy(R->Y, y3);
    BigNum_copy(R->Z, z3);
    R->infinity = 0;
    return QD_OK;
}

int EcPoint_doubleModified(EcPoint* R, const EcPoint* A, const BigNum*, const BigNum*,
                           const MontgomeryContext* mont) {
    if (atInfinity(A)) {
        R->infinity = 1;
        return QD_OK;
    }
    const BigNum* p = mont->N;
    // Input (X, Y' = 2Y, Z, W = aZ^4); output in the same form.
    FieldNum m, t, y2, s, tt, x3, y3, z3, w3;
    fieldMul(m, A->X, A->X, mont);
    fieldAdd(t, m, m, p);
    fieldAdd(m, t, m, p);
    fieldAdd(m, m, A->Z2, p);
    fieldMul(y2, A->Y, A->Y, mont);
    fieldMul(s, A->X, y2, mont);
    fieldAdd(s, s, s, p);
    fieldMul(tt, y2, y2, mont);
    fieldMul(x3, m, m, mont);
    fieldSub(x3, x3, s, p);
    fieldSub(t, s, x3, p);
    fieldSub(t, t, x3, p);
    fieldMul(y3, m, t, mont);
    fieldSub(y3, y3, tt, p);
    fieldMul(z3, A->Y, A->Z, mont);
    fieldMul(w3, tt, A->Z2, mont);
    BigNum_copy(R->X, x3);
    BigNum_copy(R->Y, y3);
    BigNum_copy(R->Z, z3);
    BigNum_copy(R->Z2, w3);
    R->infinity = 0;
    return QD_OK;
}

int EcPoint_fromModified(EcPoint* R, const BigNum*, const BigNum*, const MontgomeryContext* mont) {
    if ((R->Y->used != 0 && (R->Y->words[0] & 1) != 0) && BigNum_add(R->Y, R->Y, mont->N) != QD_OK) {
        return QD_ERR_FAILED;
    }
    if (BigNum_shiftRight(R->Y, R->Y, 1) != QD_OK)
        return QD_ERR_FAILED;
    fieldMul(R->Z2, R->Z, R->Z, mont);
    fieldMul(R->Z3, R->Z, R->Z2, mont);
    return QD_OK;
}

int EcPoint_toModified(EcPoint* R, const BigNum* aM, const BigNum*, const MontgomeryContext* mont) {
    if (BigNum_shiftLeft(R->Y, R->Y, 1) != QD_OK)
        return QD_ERR_FAILED;
    if (BigNum_compareMagnitude(R->Y, mont->N) >= 0)
        BigNum_sub(R->Y, R->Y, mont->N);
    FieldNum z2;
    fieldMul(z2, R->Z, R->Z, mont);
    fieldMul(z2, z2, z2, mont);
    fieldMul(R->Z2, aM, z2, mont);
    return QD_OK;
}

int EcPoint_addAffine(const EcContext* ctx, EcPoint* R, const EcPoint* A, const EcPoint* B) {
    if (EcPoint_isZero(A))
        return EcPoint_copy(R, B);
    if (EcPoint_isZero(B))
        return EcPoint_copy(R, A);
    const BigNum* p = ctx->p;
    FieldNum lambda, num, den, x3, y3;
    int status = QD_OK;
    if (BigNum_compare(A->X, B->X) != 0) {
        status = BigNum_modSub(num, B->Y, A->Y, p);
        if (status == QD_OK)
            status = BigNum_modSub(den, B->X, A->X, p);
    } else if (BigNum_compare(A->Y, B->Y) != 0) {
        R->infinity = 0;
        BigNum_clear(R->X);
        BigNum_clear(R->Y);
        BigNum_clear(R->Z);
        BigNum_clear(R->Z2);
        BigNum_clear(R->Z3);
        return QD_OK;
    } else {
        status = BigNum_modMul(num, A->X, A->X, p);
        if (status == QD_OK)
            status = BigNum_modAdd(den, num, num, p);
        if (status == QD_OK)
            status = BigNum_modAdd(num, num, den, p);
        if (status == QD_OK)
            status = BigNum_modAdd(num, num, ctx->a, p);
        if (status == QD_OK)
            status = BigNum_modAdd(den, A->Y, A->Y, p);
    }
    if (status == QD_OK)
        status = BigNum_modInverse(den, den, p);
    if (status == QD_OK)
        status = BigNum_modMul(lambda, num, den, p);
    if (status == QD_OK)
        status = BigNum_modMul(x3, lambda, lambda, p);
    if (status == QD_OK)
        status = BigNum_modSub(x3, x3, A->X, p);
    if (status == QD_OK)
        status = BigNum_modSub(x3, x3, B->X, p);
    if (status == QD_OK)
        status = BigNum_modSub(y3, A->X, x3, p);
    if (status == QD_OK)
        status = BigNum_modMul(y3, lambda, y3, p);
    if (status == QD_OK)
        status = BigNum_modSub(y3, y3, A->Y, p);
    if (status != QD_OK)
        return status;
    BigNum_copy(R->X, x3);
    BigNum_copy(R->Y, y3);
    return QD_OK;
}

bool EC_isOnCurve(const EcContext* ctx, const EcPoint* P) {
    const BigNum* p = ctx->p;
    if (BigNum_isZero(p) || EcPoint_isZero(P))
        return false;
    if (P->X->sign != 0 || P->Y->sign != 0)
        return false;
    if (BigNum_compareMagnitude(P->X, p) >= 0 || BigNum_compareMagnitude(P->Y, p) >= 0)
        return false;
    FieldNum lhs, rhs, t;
    int status = BigNum_modMul(lhs, P->Y, P->Y, p);
    if (status == QD_OK)
        status = BigNum_modMul(rhs, P->X, P->X, p);
    if (status == QD_OK)
        status = BigNum_modAdd(rhs, rhs, ctx->a, p);
    if (status == QD_OK)
        status = BigNum_modMul(rhs, rhs, P->X, p);
    if (status == QD_OK)
        status = BigNum_modAdd(rhs, rhs, ctx->b, p);
    return status == QD_OK && BigNum_compareMagnitude(lhs, rhs) == 0;
}

EcContext* EcContext_new() {
    const size_t header = alignedHeader(sizeof(EcContext));
    const size_t numStep = BigNum_blockSize(EC_NUM_WORDS);
    const size_t size = header + 5 * numStep + 2 * EcPoint_blockSize();
    unsigned char* block = static_cast<unsigned char*>(qd_malloc(size));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, size);
    EcContext* ctx = reinterpret_cast<EcContext*>(block);
    unsigned char* s = block + header;
    ctx->bits = 0;
    ctx->p = BigNum_init(s, EC_NUM_WORDS);
    ctx->a = BigNum_init(s + numStep, EC_NUM_WORDS);
    ctx->b = BigNum_init(s + 2 * numStep, EC_NUM_WORDS);
    ctx->n = BigNum_init(s + 3 * numStep, EC_NUM_WORDS);
    ctx->d = BigNum_init(s + 4 * numStep, EC_NUM_WORDS);
    ctx->G = EcPoint_init(s + 5 * numStep);
    ctx->Q = EcPoint_init(s + 5 * numStep + EcPoint_blockSize());
    return ctx;
}

void EcContext_free(EcContext* ctx) {
    if (ctx == nullptr)
        return;
    qd_wipeSecret(ctx, alignedHeader(sizeof(EcContext)) + 5 * BigNum_blockSize(EC_NUM_WORDS) +
                           2 * EcPoint_blockSize());
    qd_free(ctx);
}
