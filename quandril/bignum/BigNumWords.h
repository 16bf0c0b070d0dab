// Word-array arithmetic under the BigNum operations, and their scratch storage.
#pragma once

#include <cstdint>
#include <cstring>

#include "quandril/bignum/BigNum.h"

namespace qd_bn {

inline uint32_t trimmed(const uint32_t* w, uint32_t n) {
    while (n != 0 && w[n - 1] == 0)
        --n;
    return n;
}

inline uint32_t trimmedUsed(const BigNum* a) {
    return trimmed(a->words, a->used);
}

// -1, 0, 1 for two trimmed magnitudes.
inline int compareWords(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    if (na != nb)
        return na < nb ? -1 : 1;
    for (uint32_t i = na; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// r[0..na) = a + b with na >= nb; returns the carry out. r may be a or b.
inline uint32_t addWords(uint32_t* r, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    uint64_t carry = 0;
    uint32_t i = 0;
    for (; i < nb; ++i) {
        carry += uint64_t(a[i]) + b[i];
        r[i] = uint32_t(carry);
        carry >>= 32;
    }
    for (; i < na; ++i) {
        carry += a[i];
        r[i] = uint32_t(carry);
        carry >>= 32;
    }
    return uint32_t(carry);
}

// r[0..na) = a - b with na >= nb; returns the borrow out. r may be a or b.
inline uint32_t subWords(uint32_t* r, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    uint32_t borrow = 0;
    uint32_t i = 0;
    for (; i < nb; ++i) {
        uint64_t d = uint64_t(a[i]) - b[i] - borrow;
        r[i] = uint32_t(d);
        borrow = uint32_t(d >> 63);
    }
    for (; i < na; ++i) {
        uint64_t d = uint64_t(a[i]) - borrow;
        r[i] = uint32_t(d);
        borrow = uint32_t(d >> 63);
    }
    return borrow;
}

// r[0..na+nb) = a * b; r must not overlap a or b.
inline void mulWords(uint32_t* r, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    std::memset(r, 0, (size_t(na) + nb) * 4);
    for (uint32_t i = 0; i < na; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        uint32_t* ri = r + i;
        for (uint32_t j = 0; j < nb; ++j) {
            carry += ai * b[j] + ri[j];
            ri[j] = uint32_t(carry);
            carry >>= 32;
        }
        ri[nb] = uint32_t(carry);
    }
}

// r[0..n) += a * m; returns the carry word out.
inline uint32_t mulAddWords(uint32_t* r, const uint32_t* a, uint32_t n, uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t j = 0; j < n; ++j) {
        carry += uint64_t(a[j]) * m + r[j];
        r[j] = uint32_t(carry);
        carry >>= 32;
    }
    return uint32_t(carry);
}

// Words of scratch: on the stack when small, on the heap (wiped when released) otherwise.
class Scratch {
public:
    explicit Scratch(size_t words);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint32_t* get() const { return words_; }
    bool ok() const { return words_ != nullptr; }

private:
    static constexpr size_t kLocal = 320; // a 3072-bit Montgomery product stays on the stack
    uint32_t local_[kLocal];
    uint32_t* words_;
    size_t size_;
    bool heap_;
};

// A scratch BigNum of a given capacity.
class ScratchNum {
public:
    explicit ScratchNum(uint32_t capacity);
    ~ScratchNum();
    ScratchNum(const ScratchNum&) = delete;
    ScratchNum& operator=(const ScratchNum&) = delete;
    BigNum* get() const { return num_; }
    BigNum* operator->() const { return num_; }
    operator BigNum*() const { return num_; }
    bool ok() const { return num_ != nullptr; }

private:
    static constexpr size_t kLocal = 48;
    alignas(BigNum) unsigned char local_[BigNum_blockSize(kLocal)];
    BigNum* num_;
    bool heap_;
};

// Sets n to the trimmed words w[0..count) (count may include leading zeros); -3015 without room.
int assignWords(BigNum* n, const uint32_t* w, uint32_t count, int32_t sign);

} // namespace qd_bn
