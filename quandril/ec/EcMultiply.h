// Scalar multiplications on a curve context: k*P, and k1*P1 + k2*P2 for ECDSA verification.
#pragma once

#include "quandril/bignum/BigNum.h"
#include "quandril/ec/EcPoint.h"

int EC_multiply(const EcContext* ctx, EcPoint* R, const EcPoint* P, const BigNum* k);
int EC_twinMultiply(const EcContext* ctx, EcPoint* R, const BigNum* k1, const EcPoint* P1, const BigNum* k2,
                    const EcPoint* P2);
