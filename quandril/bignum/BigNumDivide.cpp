#include <cstring>

#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumDivide.h"
#include "quandril/bignum/BigNumWords.h"

namespace qd_bn {

int divideWords(uint32_t* q, uint32_t* rem, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    if (nb == 1) {
        const uint64_t d = b[0];
        uint64_t r = 0;
        for (uint32_t i = na; i-- > 0;) {
            const uint64_t cur = (r << 32) | a[i];
            if (q != nullptr)
                q[i] = uint32_t(cur / d);
            r = cur % d;
        }
        rem[0] = uint32_t(r);
        return QD_OK;
    }
    Scratch us(size_t(na) + 1);
    Scratch vs(nb);
    if (!us.ok() || !vs.ok())
        return QD_ERR_NO_MEMORY;
    uint32_t* u = us.get();
    uint32_t* v = vs.get();
    // Normalize so that the divisor's top bit is set; the estimates are then at most 2 too big.
    const uint32_t s = uint32_t(__builtin_clz(b[nb - 1]));
    if (s == 0) {
        std::memcpy(v, b, size_t(nb) * 4);
        std::memcpy(u, a, size_t(na) * 4);
        u[na] = 0;
    } else {
        for (uint32_t i = nb - 1; i > 0; --i)
            v[i] = (b[i] << s) | (b[i - 1] >> (32 - s));
        v[0] = b[0] << s;
        u[na] = a[na - 1] >> (32 - s);
        for (uint32_t i = na - 1; i > 0; --i)
            u[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
        u[0] = a[0] << s;
    }
    const uint64_t vTop = v[nb - 1];
    for (uint32_t j = na - nb + 1; j-- > 0;) {
        uint64_t qhat;
        if (u[j + nb] == vTop) {
            qhat = 0xFFFFFFFFu;
        } else {
            qhat = ((uint64_t(u[j + nb]) << 32) | u[j + nb - 1]) / vTop;
        }
        uint64_t carry = 0;
        uint32_t borrow = 0;
        for (uint32_t i = 0; i < nb; ++i) {
            const uint64_t p = qhat * v[i] + carry;
            carry = p >> 32;
            const uint64_t t = uint64_t(u[i + j]) - uint32_t(p) - borrow;
            u[i + j] = uint32_t(t);
            borrow = uint32_t(t >> 63);
        }
        int64_t top = int64_t(u[j + nb]) - int64_t(carry) - borrow;
        while (top < 0) {
            --qhat;
            top += addWords(u + j, u + j, nb, v, nb);
        }
        u[j + nb] = uint32_t(top);
        if (q != nullptr)
            q[j] = uint32_t(qhat);
    }
    if (s == 0) {
        std::memcpy(rem, u, size_t(nb) * 4);
    } else {
        for (uint32_t i = 0; i < nb; ++i)
            rem[i] = (u[i] >> s) | (u[i + 1] << (32 - s));
    }
    return QD_OK;
}

int remainderWords(uint32_t* rem, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    if (compareWords(a, na, b, nb) < 0) {
        std::memmove(rem, a, size_t(na) * 4);
        for (uint32_t i = na; i < nb; ++i)
            rem[i] = 0;
        return QD_OK;
    }
    return divideWords(nullptr, rem, a, na, b, nb);
}

} // namespace qd_bn
