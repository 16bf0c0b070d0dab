#include "quandril/bignum/BigNumModular.h"

#include <algorithm>
#include <cstring>

#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumDivide.h"
#include "quandril/bignum/BigNumWords.h"

using namespace qd_bn;

namespace {

// w[0..nm) = |a| reduced below m when it is not already.
int reducedWords(uint32_t* w, const BigNum* a, const uint32_t* m, uint32_t nm) {
    const uint32_t na = trimmedUsed(a);
    if (compareWords(a->words, na, m, nm) < 0) {
        std::memcpy(w, a->words, size_t(na) * 4);
        for (uint32_t i = na; i < nm; ++i)
            w[i] = 0;
        return QD_OK;
    }
    return divideWords(nullptr, w, a->words, na, m, nm);
}

} // namespace

int BigNum_modAdd(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m) {
    const uint32_t nm = trimmedUsed(m);
    if (nm == 0)
        return QD_ERR_INVALID_ARGUMENT;
    Scratch x(size_t(nm) + 1);
    Scratch y(nm);
    if (!x.ok() || !y.ok())
        return QD_ERR_NO_MEMORY;
    int status = reducedWords(x.get(), a, m->words, nm);
    if (status == QD_OK)
        status = reducedWords(y.get(), b, m->words, nm);
    if (status != QD_OK)
        return status;
    x.get()[nm] = addWords(x.get(), x.get(), nm, y.get(), nm);
    if (compareWords(x.get(), trimmed(x.get(), nm + 1), m->words, nm) >= 0) {
        subWords(x.get(), x.get(), nm + 1, m->words, nm);
    }
    return assignWords(r, x.get(), nm + 1, 0);
}

int BigNum_modSub(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m) {
    const uint32_t nm = trimmedUsed(m);
    if (nm == 0)
        return QD_ERR_INVALID_ARGUMENT;
    Scratch x(size_t(nm) + 1);
    Scratch y(nm);
    if (!x.ok() || !y.ok())
        return QD_ERR_NO_MEMORY;
    int status = reducedWords(x.get(), a, m->words, nm);
    if (status == QD_OK)
        status = reducedWords(y.get(), b, m->words, nm);
    if (status != QD_OK)
        return status;
    if (compareWords(x.get(), trimmed(x.get(), nm), y.get(), trimmed(y.get(), nm)) < 0) {
        x.get()[nm] = addWords(x.get(), x.get(), nm, m->words, nm);
        subWords(x.get(), x.get(), nm + 1, y.get(), nm);
    } else {
        subWords(x.get(), x.get(), nm, y.get(), nm);
        x.get()[nm] = 0;
    }
    return assignWords(r, x.get(), nm + 1, 0);
}

int BigNum_modMul(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m) {
    const uint32_t na = trimmedUsed(a);
    const uint32_t nb = trimmedUsed(b);
    const uint32_t nm = trimmedUsed(m);
    if (nm == 0)
        return QD_ERR_INVALID_ARGUMENT;
    if (na == 0 || nb == 0) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    Scratch t(size_t(na) + nb);
    Scratch rem(nm);
    if (!t.ok() || !rem.ok())
        return QD_ERR_NO_MEMORY;
    mulWords(t.get(), a->words, na, b->words, nb);
    const int status = remainderWords(rem.get(), t.get(), trimmed(t.get(), na + nb), m->words, nm);
    if (status != QD_OK)
        return status;
    return assignWords(r, rem.get(), nm, 0);
}

int BigNum_modInverse(BigNum* r, const BigNum* a, const BigNum* m) {
    if (a->sign != 0 && !BigNum_isZero(a))
        return QD_ERR_NEGATIVE;
    const uint32_t nm = trimmedUsed(m);
    if (nm == 0) {
        BigNum_clear(r);
        return QD_ERR_NO_INVERSE;
    }
    // Coefficients stay below m; their products with a quotient need twice the room.
    const uint32_t cap = 2 * std::max(nm, trimmedUsed(a)) + 2;
    ScratchNum p(cap), q(cap), u(cap), s(cap), k(cap), t(cap), mm(cap);
    if (!p.ok() || !q.ok() || !u.ok() || !s.ok() || !k.ok() || !t.ok() || !mm.ok())
        return QD_ERR_NO_MEMORY;
    int status = assignWords(mm, m->words, nm, 0);
    if (status == QD_OK)
        status = BigNum_copy(p, mm);
    if (status == QD_OK)
        status = BigNum_mod(q, a, mm);
    if (status != QD_OK)
        return status;
    q->sign = 0;
    BigNum_clear(u);
    status = BigNum_copy(s, BigNum_one);
    while (status == QD_OK && !BigNum_isZero(q)) {
        if (BigNum_compareMagnitude(q, BigNum_one) == 0)
            return BigNum_copy(r, s);
        status = BigNum_divide(k, p, p, q);
        if (status == QD_OK)
            status = BigNum_mul(t, k, s);
        if (status == QD_OK)
            status = BigNum_add(u, u, t);
        if (status != QD_OK)
            break;
        if (BigNum_isZero(p))
            break;
        if (BigNum_compareMagnitude(p, BigNum_one) == 0)
            return BigNum_sub(r, mm, u);
        status = BigNum_divide(k, q, q, p);
        if (status == QD_OK)
            status = BigNum_mul(t, k, u);
        if (status == QD_OK)
            status = BigNum_add(s, s, t);
    }
    if (status != QD_OK)
        return status;
    BigNum_clear(r);
    return QD_ERR_NO_INVERSE;
}

int BigNum_isCoprime(const BigNum* a, const BigNum* b) {
    const uint32_t cap = std::max(trimmedUsed(a), trimmedUsed(b)) + 1;
    ScratchNum x(cap), y(cap), t(cap);
    if (!x.ok() || !y.ok() || !t.ok())
        return QD_ERR_NO_MEMORY;
    const bool aLarger = BigNum_compareMagnitude(a, b) >= 0;
    int status = BigNum_copy(x, aLarger ? a : b);
    if (status == QD_OK)
        status = BigNum_copy(y, aLarger ? b : a);
    if (status != QD_OK)
        return status;
    x->sign = 0;
    y->sign = 0;
    while (!BigNum_isZero(y)) {
        status = BigNum_mod(t, x, y);
        if (status != QD_OK)
            return status;
        BigNum_copy(x, y);
        BigNum_copy(y, t);
    }
    return BigNum_compareMagnitude(x, BigNum_one) == 0 ? QD_OK : QD_ERR_FAILED;
}

uint32_t BigNum_wordGcd(uint32_t a, uint32_t b) {
    if (a < b)
        std::swap(a, b);
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}
