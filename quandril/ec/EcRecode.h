// The scalar recoding that the multiplications walk: signed odd digits of a fixed width.
#pragma once

#include <cstdint>

#include "quandril/bignum/BigNum.h"

// Signed odd digits of width `width`: the first entry d starts the result at d*P, each later 0
// doubles it, each later digit d adds d*P.
int EC_recodeScalar(int8_t* digits, uint32_t* count, uint32_t* zeros, const BigNum* k, uint32_t width);
// Entries a digit buffer for k needs.
uint32_t EC_digitBufferSize(const BigNum* k);
