// Big-number identities on arbitrary operands: division, product, inverse, Montgomery product.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumModular.h"
#include "quandril/bignum/Montgomery.h"

namespace {

constexpr uint32_t kCap = 80;

struct Num {
    Num()
        : n(BigNum_init(block, kCap)) {}
    alignas(BigNum) unsigned char block[BigNum_blockSize(kCap)];
    BigNum* n;
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t la = data[0] % 64 + 1 < size - 1 ? data[0] % 64 + 1 : size - 1;
    const uint8_t* pa = data + 1;
    const uint8_t* pb = pa + la;
    const size_t lb = size - 1 - la;
    if (lb == 0 || lb > 64)
        return 0;
    Num a, b, q, r, t, u;
    BigNum_fromBytes(pa, uint32_t(la), a.n);
    BigNum_fromBytes(pb, uint32_t(lb), b.n);
    if (BigNum_isZero(b.n))
        return 0;

    // a = q*b + r with 0 <= r < b
    check(BigNum_divide(q.n, r.n, a.n, b.n) == 0);
    check(BigNum_compareMagnitude(r.n, b.n) < 0);
    check(BigNum_mul(t.n, q.n, b.n) == 0);
    check(BigNum_add(t.n, t.n, r.n) == 0);
    check(BigNum_compare(t.n, a.n) == 0);
    // (a*b)/b = a exactly
    check(BigNum_mul(t.n, a.n, b.n) == 0);
    check(BigNum_divide(u.n, r.n, t.n, b.n) == 0);
    check(BigNum_compare(u.n, a.n) == 0 && BigNum_isZero(r.n));

    // An inverse, when there is one, multiplies back to 1.
    if (BigNum_compareMagnitude(b.n, BigNum_one) > 0) {
        const int status = BigNum_modInverse(t.n, a.n, b.n);
        if (status == 0) {
            check(BigNum_modMul(u.n, t.n, a.n, b.n) == 0);
            check(BigNum_compare(u.n, BigNum_one) == 0);
        } else {
            check(status == QD_ERR_NO_INVERSE && BigNum_isCoprime(a.n, b.n) != 0);
        }
    }

    // Montgomery: (aR)(bR)/R brought back equals a*b mod m, for an odd m.
    if ((b.n->words[0] & 1) != 0 && b.n->words[0] != 1) {
        MontgomeryContext* ctx = MontgomeryContext_new(kCap);
        if (ctx == nullptr)
            return 0;
        if (MontgomeryContext_set(ctx, b.n) == 0) {
            check(BigNum_mod(r.n, a.n, b.n) == 0);
            check(BigNum_montMul(t.n, r.n, ctx->RR, ctx) == 0);
            check(BigNum_montMul(u.n, t.n, t.n, ctx) == 0);
            check(BigNum_montReduce(u.n, u.n, ctx) == 0);
            check(BigNum_modMul(t.n, r.n, r.n, b.n) == 0);
            check(BigNum_compare(t.n, u.n) == 0);
        }
        MontgomeryContext_free(ctx);
    }
    return 0;
}
