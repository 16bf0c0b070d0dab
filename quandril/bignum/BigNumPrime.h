// The probable-prime test of RSA and DSA key generation.
#pragma once

#include <cstdint>

#include "quandril/bignum/BigNum.h"

int BigNum_isProbablePrime(const BigNum* n, uint32_t rounds);
