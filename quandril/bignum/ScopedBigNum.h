#pragma once

#include "quandril/bignum/BigNum.h"

#include <cstdint>

// A number owned by its scope and freed with it; ok() tells whether it could be allocated.
class ScopedBigNum {
public:
    explicit ScopedBigNum(uint32_t capacity)
        : n_(BigNum_new(capacity)) {}
    ~ScopedBigNum() { BigNum_free(n_); }
    ScopedBigNum(const ScopedBigNum&) = delete;
    ScopedBigNum& operator=(const ScopedBigNum&) = delete;
    operator BigNum*() const { return n_; }
    BigNum* operator->() const { return n_; }
    bool ok() const { return n_ != nullptr; }

private:
    BigNum* n_;
};
