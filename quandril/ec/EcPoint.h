// Points and contexts of prime-field elliptic curves y^2 = x^3 + ax + b, with the point
// formulas that the scalar multiplications of ECDSA and ECDH run on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/Montgomery.h"

// Every elliptic-curve number holds 21 words.
constexpr uint32_t EC_NUM_WORDS = 21;

struct EcPoint {
    int32_t infinity; // 1 = the point at infinity
    BigNum* X;
    BigNum* Y;
    BigNum* Z;
    BigNum* Z2;
    BigNum* Z3;
    // (inline storage: five EC_NUM_WORDS-word numbers)
};

constexpr size_t EcPoint_blockSize() {
    return (sizeof(EcPoint) + 5 * BigNum_blockSize(EC_NUM_WORDS) + alignof(EcPoint) - 1) / alignof(EcPoint) *
           alignof(EcPoint);
}

// Sets up a point in a caller block of EcPoint_blockSize() bytes: flag 0, five empty numbers.
EcPoint* EcPoint_init(void* block);
EcPoint* EcPoint_new();
void EcPoint_free(EcPoint* point);
bool EcPoint_isZero(const EcPoint* point);
int EcPoint_copy(EcPoint* dst, const EcPoint* src);

int EcPoint_add(EcPoint* R, const EcPoint* A, const EcPoint* B, const BigNum* aM, const BigNum* bM,
                const MontgomeryContext* mont);
int EcPoint_double(EcPoint* R, const EcPoint* A, const BigNum* aM, const BigNum* bM,
                   const MontgomeryContext* mont);
int EcPoint_doubleModified(EcPoint* R, const EcPoint* A, const BigNum* aM, const BigNum* bM,
                           const MontgomeryContext* mont);
int EcPoint_fromModified(EcPoint* R, const BigNum* aM, const BigNum* bM, const MontgomeryContext* mont);
int EcPoint_toModified(EcPoint* R, const BigNum* aM, const BigNum* bM, const MontgomeryContext* mont);

struct EcContext {
    uint16_t bits;
    BigNum* p;
    BigNum* a;
    BigNum* b;
    BigNum* n;
    EcPoint* G;
    BigNum* d;
    EcPoint* Q;
    // (inline storage: five numbers and two points)
};

EcContext* EcContext_new();
// Wipes the whole context (the private key with it) before releasing it; null is ignored.
void EcContext_free(EcContext* ctx);

int EcPoint_addAffine(const EcContext* ctx, EcPoint* R, const EcPoint* A, const EcPoint* B);

// y^2 = x^3 + ax + b with 0 <= x, y < p, and not counted as the point at infinity.
bool EC_isOnCurve(const EcContext* ctx, const EcPoint* P);
