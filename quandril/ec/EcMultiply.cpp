#include "quandril/ec/EcMultiply.h"

#include <cstring>

#include "quandril/container/SecretWipe.h"
#include "platform/crt/Heap.h"
#include "quandril/bignum/BigNumModular.h"
#include "quandril/ec/EcField.h"
#include "quandril/ec/EcPoint.h"
#include "quandril/ec/EcRecode.h"

using qd_ec::fieldMul;
using qd_ec::FieldNum;
using qd_ec::StackPoint;

namespace {

bool isNegative(const BigNum* n) {
    return n->sign != 0 && !BigNum_isZero(n);
}

// The Montgomery context for p with a and b converted into it.
class FieldSetup {
public:
    FieldSetup()
        : mont_(nullptr) {}
    ~FieldSetup() { MontgomeryContext_free(mont_); }
    FieldSetup(const FieldSetup&) = delete;
    FieldSetup& operator=(const FieldSetup&) = delete;

    // 0; -3003 for a context without an odd prime; -3001 without memory; conversionFailure when a
    // Montgomery step fails.
    int prepare(const EcContext* ctx, int conversionFailure) {
        if (BigNum_isZero(ctx->p) || (ctx->p->words[0] & 1) == 0 || isNegative(ctx->p)) {
            return QD_ERR_INVALID_ARGUMENT;
        }
        mont_ = MontgomeryContext_new(EC_NUM_WORDS);
        if (mont_ == nullptr)
            return QD_ERR_NO_MEMORY;
        int status = MontgomeryContext_set(mont_, ctx->p);
        if (status != QD_OK)
            return status == QD_ERR_NO_MEMORY ? status : conversionFailure;
        if (BigNum_montMul(aM_, ctx->a, mont_->RR, mont_) != QD_OK ||
            BigNum_montMul(bM_, ctx->b, mont_->RR, mont_) != QD_OK) {
            return conversionFailure;
        }
        return QD_OK;
    }

    const MontgomeryContext* mont() const { return mont_; }
    const BigNum* aM() const { return aM_; }
    const BigNum* bM() const { return bM_; }

private:
    MontgomeryContext* mont_;
    FieldNum aM_;
    FieldNum bM_;
};

// The odd multiples P, 3P, ..., 15P in T1..T8 (Montgomery, Jacobian), 2P in T0.
class PointTable {
public:
    PointTable()
        : block_(static_cast<unsigned char*>(qd_malloc(9 * EcPoint_blockSize()))) {
        if (block_ == nullptr)
            return;
        for (int j = 0; j < 9; ++j)
            T[j] = EcPoint_init(block_ + j * EcPoint_blockSize());
    }
    ~PointTable() {
        if (block_ == nullptr)
            return;
        qd_wipeSecret(block_, 9 * EcPoint_blockSize());
        qd_free(block_);
    }
    PointTable(const PointTable&) = delete;
    PointTable& operator=(const PointTable&) = delete;
    bool ok() const { return block_ != nullptr; }

    int build(const EcPoint* P, const FieldSetup& f) {
        const MontgomeryContext* mont = f.mont();
        EcPoint* T1 = T[1];
        if (BigNum_montMul(T1->X, P->X, mont->RR, mont) != QD_OK ||
            BigNum_montMul(T1->Y, P->Y, mont->RR, mont) != QD_OK ||
            BigNum_montMul(T1->Z, BigNum_one, mont->RR, mont) != QD_OK) {
            return QD_ERR_FAILED;
        }
        BigNum_copy(T1->Z2, T1->Z);
        BigNum_copy(T1->Z3, T1->Z);
        T1->infinity = P->infinity;
        EcPoint_double(T[0], T1, f.aM(), f.bM(), mont);
        for (int j = 2; j <= 8; ++j) {
            EcPoint_add(T[j], T[j - 1], T[0], f.aM(), f.bM(), mont);
            fieldMul(T[j]->Z2, T[j]->Z, T[j]->Z, mont);
            fieldMul(T[j]->Z3, T[j]->Z2, T[j]->Z, mont);
        }
        return QD_OK;
    }

    // R = R + e*P for an odd digit e, R in Jacobian form.
    void addDigit(EcPoint* R, int e, const FieldSetup& f) {
        const MontgomeryContext* mont = f.mont();
        if (e > 0) {
            EcPoint_add(R, R, T[(e + 1) / 2], f.aM(), f.bM(), mont);
            return;
        }
        EcPoint_copy(T[0], T[(1 - e) / 2]);
        BigNum_sub(T[0]->Y, mont->N, T[0]->Y);
        EcPoint_add(R, R, T[0], f.aM(), f.bM(), mont);
    }

    EcPoint* T[9] = {};

private:
    unsigned char* block_;
};

// The digit string of k, wiped when released since it spells out the scalar.
class Digits {
public:
    Digits()
        : buffer_(nullptr)
        , size_(0)
        , count(0)
        , zeros(0) {}
    ~Digits() {
        if (buffer_ == nullptr)
            return;
        qd_wipeSecret(buffer_, size_);
        qd_free(buffer_);
    }
    Digits(const Digits&) = delete;
    Digits& operator=(const Digits&) = delete;

    int recode(const BigNum* k) {
        size_ = EC_digitBufferSize(k);
        buffer_ = static_cast<int8_t*>(qd_malloc(size_));
        if (buffer_ == nullptr)
            return QD_ERR_NO_MEMORY;
        return EC_recodeScalar(buffer_, &count, &zeros, k, 4);
    }
    int operator[](uint32_t i) const { return buffer_[i]; }

private:
    int8_t* buffer_;
    size_t size_;

public:
    uint32_t count;
    uint32_t zeros;
};

void doubleStep(EcPoint* R, const FieldSetup& f) {
    EcPoint_doubleModified(R, R, f.aM(), f.bM(), f.mont());
}

void digitStep(EcPoint* R, int e, PointTable& table, const FieldSetup& f) {
    EcPoint_fromModified(R, f.aM(), f.bM(), f.mont());
    table.addDigit(R, e, f);
    EcPoint_toModified(R, f.aM(), f.bM(), f.mont());
}

// Leaves Montgomery form and the modified Jacobian form (Y doubled) for affine x, y.
int finish(const EcContext* ctx, EcPoint* R, const EcPoint* acc, const FieldSetup& f) {
    const MontgomeryContext* mont = f.mont();
    const BigNum* p = ctx->p;
    FieldNum X, Y, Z, t, inv, x, y;
    BigNum_montReduce(X, acc->X, mont);
    BigNum_montReduce(Y, acc->Y, mont);
    BigNum_montReduce(Z, acc->Z, mont);
    if (acc->infinity != 0 || BigNum_isZero(Z)) {
        R->infinity = 1;
        return QD_ERR_POINT_AT_INFINITY;
    }
    int status = BigNum_modMul(t, Z, Z, p);
    if (status == QD_OK)
        status = BigNum_modInverse(inv, t, p);
    if (status == QD_OK)
        status = BigNum_modMul(x, X, inv, p);
    if (status == QD_OK)
        status = BigNum_modMul(t, t, Z, p);
    if (status == QD_OK)
        status = BigNum_modAdd(t, t, t, p);
    if (status == QD_OK)
        status = BigNum_modInverse(inv, t, p);
    if (status == QD_OK)
        status = BigNum_modMul(y, Y, inv, p);
    if (status != QD_OK)
        return status;
    BigNum_copy(R->X, x);
    BigNum_copy(R->Y, y);
    BigNum_clear(R->Z);
    BigNum_clear(R->Z2);
    BigNum_clear(R->Z3);
    R->infinity = 0;
    return QD_OK;
}

} // namespace

int EC_multiply(const EcContext* ctx, EcPoint* R, const EcPoint* P, const BigNum* k) {
    if (isNegative(k) || isNegative(P->X) || isNegative(P->Y))
        return QD_ERR_INVALID_ARGUMENT;
    FieldSetup f;
    int status = f.prepare(ctx, QD_ERR_FAILED);
    if (status != QD_OK)
        return status;
    Digits D;
    status = D.recode(k);
    if (status != QD_OK)
        return status == QD_ERR_NO_MEMORY ? status : QD_ERR_FAILED;
    PointTable table;
    if (!table.ok())
        return QD_ERR_NO_MEMORY;
    status = table.build(P, f);
    if (status != QD_OK)
        return status;

    StackPoint acc;
    acc.P->infinity = 1;
    for (uint32_t i = 0; i < D.count; ++i) {
        const int e = D[i];
        if (e == 0) {
            doubleStep(acc.P, f);
        } else {
            digitStep(acc.P, e, table, f);
        }
    }
    return finish(ctx, R, acc.P, f);
}

int EC_twinMultiply(const EcContext* ctx, EcPoint* R, const BigNum* k1, const EcPoint* P1, const BigNum* k2,
                    const EcPoint* P2) {
    if (isNegative(k1) || isNegative(k2) || isNegative(P1->X) || isNegative(P1->Y) || isNegative(P2->X) ||
        isNegative(P2->Y)) {
        return QD_ERR_FAILED;
    }
    FieldSetup f;
    int status = f.prepare(ctx, QD_ERR_FAILED);
    if (status != QD_OK)
        return status;
    Digits D1, D2;
    status = D1.recode(k1);
    if (status == QD_OK)
        status = D2.recode(k2);
    if (status != QD_OK)
        return status == QD_ERR_NO_MEMORY ? status : QD_ERR_FAILED;
    PointTable table1, table2;
    if (!table1.ok() || !table2.ok())
        return QD_ERR_NO_MEMORY;
    status = table1.build(P1, f);
    if (status == QD_OK)
        status = table2.build(P2, f);
    if (status != QD_OK)
        return status;

    StackPoint acc;
    EcPoint* A = acc.P;
    A->infinity = 1;
    uint32_t c1 = 0, c2 = 0;
    uint32_t z1 = D1.zeros, z2 = D2.zeros;
    // The string with more doublings runs alone until both have as many left.
    while (z1 != z2) {
        Digits& D = z1 > z2 ? D1 : D2;
        PointTable& T = z1 > z2 ? table1 : table2;
        uint32_t& c = z1 > z2 ? c1 : c2;
        uint32_t& z = z1 > z2 ? z1 : z2;
        const int e = D[c++];
        if (e == 0) {
            doubleStep(A, f);
            --z;
        } else {
            digitStep(A, e, T, f);
        }
    }
    while (c1 < D1.count && c2 < D2.count) {
        const int e1 = D1[c1], e2 = D2[c2];
        if (e1 == 0 && e2 == 0) {
            doubleStep(A, f);
            ++c1;
            ++c2;
            continue;
        }
        EcPoint_fromModified(A, f.aM(), f.bM(), f.mont());
        if (e1 != 0) {
            table1.addDigit(A, e1, f);
            ++c1;
        }
        if (e2 != 0) {
            if (e1 != 0) {
                fieldMul(A->Z2, A->Z, A->Z, f.mont());
                fieldMul(A->Z3, A->Z2, A->Z, f.mont());
            }
            table2.addDigit(A, e2, f);
            ++c2;
        }
        EcPoint_toModified(A, f.aM(), f.bM(), f.mont());
    }
    // What is left has no doublings: at most the closing digit of one string.
    for (; c1 < D1.count; ++c1) {
        if (D1[c1] == 0) {
            doubleStep(A, f);
        } else {
            digitStep(A, D1[c1], table1, f);
        }
    }
    for (; c2 < D2.count; ++c2) {
        if (D2[c2] == 0) {
            doubleStep(A, f);
        } else {
            digitStep(A, D2[c2], table2, f);
        }
    }
    return finish(ctx, R, A, f);
}
