// Montgomery multiplication, and the modular exponentiation that runs on it.
#pragma once

#include <cstdint>

#include "quandril/bignum/BigNum.h"

struct MontgomeryContext {
    uint32_t bits;    // bit length of N rounded up to 32; R = 2^bits
    BigNum* RR;       // R^2 mod N
    BigNum* N;        // the modulus
    BigNum* Ni;       // n' = -N^-1 mod 2^32 (as computed from the lowest word)
    uint32_t n0prime; // low word of Ni
    // (inline storage: three numbers of one capacity)
};

MontgomeryContext* MontgomeryContext_new(uint32_t capacity);
void MontgomeryContext_free(MontgomeryContext* ctx);
int MontgomeryContext_set(MontgomeryContext* ctx, const BigNum* m);
int BigNum_montReduce(BigNum* r, const BigNum* t, const MontgomeryContext* ctx);
int BigNum_montMul(BigNum* r, const BigNum* a, const BigNum* b, const MontgomeryContext* ctx);
int BigNum_modExp(BigNum* r, const BigNum* base, const BigNum* exp, const BigNum* m);
