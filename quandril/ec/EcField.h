// Field arithmetic modulo p on Montgomery-form numbers, for the point formulas.
#pragma once

#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/Montgomery.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/ec/EcPoint.h"

namespace qd_ec {

// A stack number of elliptic-curve size.
class FieldNum {
public:
    FieldNum()
        : num_(BigNum_init(block_, EC_NUM_WORDS)) {}
    FieldNum(const FieldNum&) = delete;
    FieldNum& operator=(const FieldNum&) = delete;
    operator BigNum*() const { return num_; }
    BigNum* operator->() const { return num_; }

private:
    alignas(BigNum) unsigned char block_[BigNum_blockSize(EC_NUM_WORDS)];
    BigNum* num_;
};

// A stack point of elliptic-curve size, wiped when it goes.
class StackPoint {
public:
    StackPoint()
        : P(EcPoint_init(block_)) {}
    ~StackPoint() { qd_wipeSecret(block_, sizeof(block_)); }
    StackPoint(const StackPoint&) = delete;
    StackPoint& operator=(const StackPoint&) = delete;

private:
    alignas(EcPoint) unsigned char block_[EcPoint_blockSize()];

public:
    EcPoint* const P;
};

// A stack number for secrets, wiped when it goes.
class SecretNum : public FieldNum {
public:
    ~SecretNum() { BigNum_wipe(*this); }
};

// Operands below p; EC-sized numbers need no heap, so these cannot fail.
inline void fieldMul(BigNum* r, const BigNum* a, const BigNum* b, const MontgomeryContext* mont) {
    BigNum_montMul(r, a, b, mont);
}

inline void fieldAdd(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* p) {
    BigNum_add(r, a, b);
    if (BigNum_compareMagnitude(r, p) >= 0)
        BigNum_sub(r, r, p);
}

inline void fieldSub(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* p) {
    BigNum_sub(r, a, b);
    if (r->sign != 0)
        BigNum_add(r, r, p);
}

} // namespace qd_ec
