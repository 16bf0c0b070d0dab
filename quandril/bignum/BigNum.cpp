#include <cstring>
#include <utility>

#include "quandril/container/SecretWipe.h"
#include "platform/crt/Heap.h"
#include "platform/crt/Rand.h"
#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumDivide.h"
#include "quandril/bignum/BigNumWords.h"

using namespace qd_bn;

namespace {

struct ConstNum {
    BigNum header;
    uint32_t storage[2];
};

ConstNum zeroConst = {{0, 1, 2, zeroConst.storage}, {0, 0}};
ConstNum oneConst = {{0, 1, 2, oneConst.storage}, {1, 0}};

} // namespace

const BigNum* const BigNum_zero = &zeroConst.header;
const BigNum* const BigNum_one = &oneConst.header;

BigNum* BigNum_init(void* record, uint32_t capacity) {
    BigNum* n = static_cast<BigNum*>(record);
    n->sign = 0;
    n->used = 0;
    n->capacity = capacity;
    n->words = reinterpret_cast<uint32_t*>(n + 1);
    std::memset(n->words, 0, size_t(capacity) * 4);
    return n;
}

BigNum* BigNum_new(uint32_t capacity) {
    void* block = qd_malloc(BigNum_blockSize(capacity));
    if (block == nullptr)
        return nullptr;
    return BigNum_init(block, capacity);
}

void BigNum_wipe(BigNum* n) {
    if (n != nullptr)
        qd_wipeSecret(n->words, size_t(n->capacity) * 4);
}

void BigNum_free(BigNum* n) {
    if (n == nullptr)
        return;
    qd_wipeSecret(n, BigNum_blockSize(n->capacity));
    qd_free(n);
}

int BigNum_clear(BigNum* n) {
    n->sign = 0;
    n->used = 0;
    std::memset(n->words, 0, size_t(n->capacity) * 4);
    return QD_OK;
}

int BigNum_copy(BigNum* dst, const BigNum* src) {
    if (dst == src)
        return QD_OK;
    if (src->used > dst->capacity)
        return QD_ERR_TOO_SMALL;
    std::memmove(dst->words, src->words, size_t(src->used) * 4);
    dst->used = src->used;
    dst->sign = src->sign;
    return QD_OK;
}

int BigNum_fromBytes(const uint8_t* bytes, uint32_t length, BigNum* n) {
    BigNum_clear(n);
    if (length == 0)
        return QD_OK;
    uint32_t skip = 0;
    while (skip < length && bytes[skip] == 0)
        ++skip;
    const uint32_t significant = length - skip;
    const uint32_t words = (significant + 3) / 4;
    // Input that cannot fit stays out of the neighbouring memory.
    if (words > n->capacity || n->capacity == 0)
        return QD_ERR_TOO_SMALL;
    for (uint32_t j = 0; j < significant; ++j) {
        const uint32_t pos = significant - 1 - j; // byte position from the least significant end
        n->words[pos / 4] |= uint32_t(bytes[skip + j]) << (8 * (pos % 4));
    }
    n->used = words != 0 ? words : 1;
    return QD_OK;
}

int BigNum_toBytes(const BigNum* n, uint32_t length, uint8_t* out) {
    const uint32_t used = trimmedUsed(n);
    for (uint32_t j = 0; j < length; ++j) {
        const uint32_t pos = length - 1 - j;
        const uint32_t word = pos / 4;
        out[j] = word < used ? uint8_t(n->words[word] >> (8 * (pos % 4))) : 0;
    }
    return QD_OK;
}

int BigNum_toFixedBytes(const BigNum* n, uint32_t length, uint8_t* out) {
    if (n == nullptr || out == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const uint32_t used = trimmedUsed(n);
    if (uint64_t(used) * 4 > length) {
        const uint64_t surplus = uint64_t(used) * 4 - length;
        if (surplus >= 4 || (n->words[used - 1] >> ((4 - surplus) * 8)) != 0)
            return QD_ERR_TOO_SMALL;
    }
    return BigNum_toBytes(n, length, out);
}

int BigNum_compareMagnitude(const BigNum* a, const BigNum* b) {
    return compareWords(a->words, trimmedUsed(a), b->words, trimmedUsed(b));
}

bool BigNum_isZero(const BigNum* n) {
    return trimmedUsed(n) == 0;
}

int BigNum_compare(const BigNum* a, const BigNum* b) {
    const bool negA = a->sign != 0 && !BigNum_isZero(a);
    const bool negB = b->sign != 0 && !BigNum_isZero(b);
    if (negA != negB)
        return negA ? -1 : 1;
    const int m = BigNum_compareMagnitude(a, b);
    return negA ? -m : m;
}

uint32_t BigNum_bitLength(const BigNum* n) {
    const uint32_t used = trimmedUsed(n);
    if (used == 0)
        return 0;
    return 32 * (used - 1) + (32 - uint32_t(__builtin_clz(n->words[used - 1])));
}

int BigNum_random(BigNum* n, uint32_t bits) {
    BigNum_clear(n);
    const uint32_t words = (bits + 31) / 32;
    if (words > n->capacity)
        return QD_ERR_TOO_SMALL;
    for (uint32_t i = 0; i < bits / 32; ++i) {
        const uint32_t x = uint32_t(qd_rand());
        const uint32_t y = uint32_t(qd_rand());
        n->words[i] = x ^ (y << 11);
    }
    if (bits % 32 != 0) {
        const uint32_t x = uint32_t(qd_rand());
        const uint32_t y = uint32_t(qd_rand());
        n->words[bits / 32] = (x ^ (y << 11)) & ((1u << (bits % 32)) - 1);
    }
    n->used = words;
    return QD_OK;
}

int BigNum_shiftLeft(BigNum* r, const BigNum* a, uint32_t count) {
    const uint32_t na = trimmedUsed(a);
    const int32_t sign = a->sign;
    if (na == 0) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    const uint32_t ws = count / 32;
    const uint32_t bs = count % 32;
    const uint32_t top = bs != 0 ? a->words[na - 1] >> (32 - bs) : 0;
    const uint64_t need = uint64_t(na) + ws + (top != 0 ? 1 : 0);
    if (need > r->capacity)
        return QD_ERR_TOO_SMALL;
    const uint32_t* src = a->words;
    uint32_t* dst = r->words;
    if (bs == 0) {
        for (uint32_t i = na; i-- > 0;)
            dst[i + ws] = src[i];
    } else {
        if (top != 0)
            dst[na + ws] = top;
        for (uint32_t i = na - 1; i > 0; --i)
            dst[i + ws] = (src[i] << bs) | (src[i - 1] >> (32 - bs));
        dst[ws] = src[0] << bs;
    }
    for (uint32_t i = 0; i < ws; ++i)
        dst[i] = 0;
    r->used = uint32_t(need);
    r->sign = sign;
    return QD_OK;
}

int BigNum_shiftRight(BigNum* r, const BigNum* a, uint32_t count) {
    const uint32_t na = trimmedUsed(a);
    const int32_t sign = a->sign;
    const uint32_t ws = count / 32;
    const uint32_t bs = count % 32;
    if (ws >= na) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    const uint32_t n = na - ws;
    const uint32_t last = a->words[na - 1] >> bs;
    const uint32_t length = last != 0 ? n : n - 1;
    if (length > r->capacity)
        return QD_ERR_TOO_SMALL;
    const uint32_t* src = a->words;
    uint32_t* dst = r->words;
    if (bs == 0) {
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = src[i + ws];
    } else {
        for (uint32_t i = 0; i + 1 < n; ++i)
            dst[i] = (src[i + ws] >> bs) | (src[i + ws + 1] << (32 - bs));
        if (last != 0)
            dst[n - 1] = last;
    }
    r->used = trimmed(dst, length);
    r->sign = r->used != 0 ? sign : 0;
    return QD_OK;
}

namespace {

int addSigned(BigNum* r, const BigNum* a, int32_t sa, const BigNum* b, int32_t sb) {
    uint32_t na = trimmedUsed(a);
    uint32_t nb = trimmedUsed(b);
    const uint32_t* aw = a->words;
    const uint32_t* bw = b->words;
    if (na == 0)
        sa = sb;
    if (nb == 0)
        sb = sa;
    if (sa == sb) {
        if (na < nb) {
            std::swap(aw, bw);
            std::swap(na, nb);
        }
        if (na > r->capacity)
            return QD_ERR_TOO_SMALL;
        const uint32_t carry = addWords(r->words, aw, na, bw, nb);
        uint32_t n = na;
        if (carry != 0) {
            if (na + 1 > r->capacity)
                return QD_ERR_TOO_SMALL;
            r->words[na] = carry;
            n = na + 1;
        }
        r->used = n;
        r->sign = n != 0 ? sa : 0;
        return QD_OK;
    }
    const int c = compareWords(aw, na, bw, nb);
    if (c == 0) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    int32_t sign = sa;
    if (c < 0) {
        std::swap(aw, bw);
        std::swap(na, nb);
        sign = sb;
    }
    if (na > r->capacity)
        return QD_ERR_TOO_SMALL;
    subWords(r->words, aw, na, bw, nb);
    r->used = trimmed(r->words, na);
    r->sign = r->used != 0 ? sign : 0;
    return QD_OK;
}

} // namespace

int BigNum_add(BigNum* r, const BigNum* a, const BigNum* b) {
    return addSigned(r, a, a->sign, b, b->sign);
}

int BigNum_sub(BigNum* r, const BigNum* a, const BigNum* b) {
    if (a == b) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    return addSigned(r, a, a->sign, b, b->sign != 0 ? 0 : 1);
}

int BigNum_mul(BigNum* r, const BigNum* a, const BigNum* b) {
    const uint32_t na = trimmedUsed(a);
    const uint32_t nb = trimmedUsed(b);
    if (na == 0 || nb == 0) {
        r->used = 0;
        r->sign = 0;
        return QD_OK;
    }
    Scratch t(size_t(na) + nb);
    if (!t.ok())
        return QD_ERR_NO_MEMORY;
    mulWords(t.get(), a->words, na, b->words, nb);
    return assignWords(r, t.get(), na + nb, (a->sign ^ b->sign) & 1);
}

int BigNum_divide(BigNum* q, BigNum* rem, const BigNum* a, const BigNum* b) {
    if ((q == nullptr && rem == nullptr) || a == nullptr || b == nullptr)
        return QD_ERR_INVALID_ARGUMENT;
    const uint32_t na = trimmedUsed(a);
    const uint32_t nb = trimmedUsed(b);
    if (nb == 0)
        return QD_ERR_INVALID_ARGUMENT;
    if (compareWords(a->words, na, b->words, nb) < 0) {
        int status = QD_OK;
        if (rem != nullptr && rem != a)
            status = BigNum_copy(rem, a);
        if (q != nullptr && q != rem) {
            q->used = 0;
            q->sign = 0;
        }
        return status;
    }
    Scratch qs(size_t(na) - nb + 1);
    Scratch rs(nb);
    if (!qs.ok() || !rs.ok())
        return QD_ERR_NO_MEMORY;
    const int32_t signA = a->sign;
    const int32_t signB = b->sign;
    int status = divideWords(qs.get(), rs.get(), a->words, na, b->words, nb);
    if (status != QD_OK)
        return status;
    if (q != nullptr) {
        status = assignWords(q, qs.get(), na - nb + 1, (signA ^ signB) & 1);
        if (status != QD_OK)
            return status;
    }
    if (rem != nullptr)
        status = assignWords(rem, rs.get(), nb, signA);
    return status;
}

int BigNum_mod(BigNum* r, const BigNum* a, const BigNum* m) {
    const uint32_t na = trimmedUsed(a);
    const uint32_t nm = trimmedUsed(m);
    if (nm == 0)
        return QD_ERR_INVALID_ARGUMENT;
    if (compareWords(a->words, na, m->words, nm) < 0)
        return BigNum_copy(r, a);
    Scratch rs(nm);
    if (!rs.ok())
        return QD_ERR_NO_MEMORY;
    const int32_t signM = m->sign;
    const int status = divideWords(nullptr, rs.get(), a->words, na, m->words, nm);
    if (status != QD_OK)
        return status;
    return assignWords(r, rs.get(), nm, signM);
}
