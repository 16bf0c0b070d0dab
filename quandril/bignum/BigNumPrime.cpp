#include "quandril/bignum/BigNumPrime.h"

#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumModular.h"
#include "quandril/bignum/Montgomery.h"
#include "quandril/bignum/BigNumWords.h"

using namespace qd_bn;

namespace {

// Used exactly as listed, the non-prime-products included.
const uint32_t kTrialDivisors[] = {0xC8E15F2A, 0x16FA4227, 0x87B81DA9, 0xDA38C071, 0xFDB17C23,
                                   0xFE5E796B, 0xC7E4CBF5, 0x7EB0F0B1, 0xB72EFC93, 0xF46CEE57,
                                   0x80B2C2BB, 0x34A77199, 0x447D1BD5, 0xEA4C7C31, 0xF046D45B,
                                   0xFF55A7BF, 0x9B287041, 0x85663BEF, 0x7856625B, 0};

uint32_t wordRemainder(const uint32_t* w, uint32_t n, uint32_t d) {
    uint64_t r = 0;
    for (uint32_t i = n; i-- > 0;)
        r = ((r << 32) | w[i]) % d;
    return uint32_t(r);
}

} // namespace

int BigNum_isProbablePrime(const BigNum* n, uint32_t rounds) {
    const uint32_t nn = trimmedUsed(n);
    if (nn == 0 || (n->words[0] & 1) == 0)
        return QD_ERR_INVALID_ARGUMENT;
    // 1 has no odd part below it to test, and is no prime.
    if (nn == 1 && n->words[0] == 1)
        return QD_ERR_INVALID_ARGUMENT;
    for (const uint32_t* t = kTrialDivisors; *t != 0; ++t) {
        if (BigNum_wordGcd(*t, wordRemainder(n->words, nn, *t)) != 1)
            return QD_ERR_INVALID_ARGUMENT;
    }
    const uint32_t cap = nn + 2;
    ScratchNum nm1(cap), d(cap), a(cap), y(cap);
    if (!nm1.ok() || !d.ok() || !a.ok() || !y.ok())
        return QD_ERR_NO_MEMORY;
    int status = assignWords(nm1, n->words, nn, 0);
    if (status == QD_OK)
        status = BigNum_sub(nm1, nm1, BigNum_one);
    if (status != QD_OK)
        return status;
    uint32_t j = 0;
    while (((nm1->words[j / 32] >> (j % 32)) & 1) == 0)
        ++j;
    status = BigNum_shiftRight(d, nm1, j);
    if (status != QD_OK)
        return status;
    const uint32_t bits = BigNum_bitLength(n);
    const uint32_t top = n->words[nn - 1];
    for (uint32_t round = 0; round < rounds; ++round) {
        status = BigNum_random(a, bits);
        if (status != QD_OK)
            return status;
        a->words[nn - 1] %= top;
        a->used = trimmed(a->words, a->used);
        status = BigNum_modExp(y, a, d, n);
        if (status != QD_OK)
            return status;
        if (BigNum_compareMagnitude(y, BigNum_one) == 0 || BigNum_compareMagnitude(y, nm1) == 0)
            continue;
        for (uint32_t i = 1; i < j && BigNum_compareMagnitude(y, nm1) != 0; ++i) {
            status = BigNum_modMul(y, y, y, n);
            if (status != QD_OK)
                return status;
            if (BigNum_compareMagnitude(y, BigNum_one) == 0)
                return QD_ERR_INVALID_ARGUMENT;
        }
        if (BigNum_compareMagnitude(y, nm1) != 0)
            return QD_ERR_INVALID_ARGUMENT;
    }
    return QD_OK;
}
