// Arithmetic modulo a BigNum, and the gcd tests that key generation runs.
#pragma once

#include <cstdint>

#include "quandril/bignum/BigNum.h"

int BigNum_modAdd(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
int BigNum_modSub(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
int BigNum_modMul(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
int BigNum_modInverse(BigNum* r, const BigNum* a, const BigNum* m);

int BigNum_isCoprime(const BigNum* a, const BigNum* b);

// Euclid on two words, larger first.
uint32_t BigNum_wordGcd(uint32_t a, uint32_t b);
