// Signed integers of fixed capacity in 32-bit words, and the modular arithmetic that the
// public-key algorithms build on. Every function returning int gives a QuandrilError status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quandril/container/QuandrilContainer.h"

struct BigNum {
    int32_t sign;      // 0 non-negative, 1 negative
    uint32_t used;     // significant words
    uint32_t capacity; // words the storage holds; fixed at set-up
    uint32_t* words;   // least significant first; normally the inline storage after the header
    // (inline storage: capacity words)
};

// Bytes of one number with its inline storage, rounded so that numbers can be laid end to end.
constexpr size_t BigNum_blockSize(uint32_t capacity) {
    return (sizeof(BigNum) + size_t(capacity) * 4 + alignof(BigNum) - 1) / alignof(BigNum) * alignof(BigNum);
}

// Read-only 0 and 1.
extern const BigNum* const BigNum_zero;
extern const BigNum* const BigNum_one;

// Sets up a number in a caller block of BigNum_blockSize(capacity) bytes.
BigNum* BigNum_init(void* record, uint32_t capacity);
BigNum* BigNum_new(uint32_t capacity);
// Wipes and releases a number from BigNum_new; null is ignored.
void BigNum_free(BigNum* n);
// Overwrites the words with 0xCC (for secrets about to be released).
void BigNum_wipe(BigNum* n);

int BigNum_clear(BigNum* n);
int BigNum_copy(BigNum* dst, const BigNum* src);
int BigNum_fromBytes(const uint8_t* bytes, uint32_t length, BigNum* n);
int BigNum_toBytes(const BigNum* n, uint32_t length, uint8_t* out);
int BigNum_toFixedBytes(const BigNum* n, uint32_t length, uint8_t* out);

int BigNum_compareMagnitude(const BigNum* a, const BigNum* b);
int BigNum_compare(const BigNum* a, const BigNum* b);
uint32_t BigNum_bitLength(const BigNum* n);
bool BigNum_isZero(const BigNum* n);

int BigNum_random(BigNum* n, uint32_t bits);

int BigNum_shiftLeft(BigNum* r, const BigNum* a, uint32_t count);
int BigNum_shiftRight(BigNum* r, const BigNum* a, uint32_t count);
int BigNum_add(BigNum* r, const BigNum* a, const BigNum* b);
int BigNum_sub(BigNum* r, const BigNum* a, const BigNum* b);
int BigNum_mul(BigNum* r, const BigNum* a, const BigNum* b);
int BigNum_divide(BigNum* q, BigNum* rem, const BigNum* a, const BigNum* b);
int BigNum_mod(BigNum* r, const BigNum* a, const BigNum* m);

int BigNum_modAdd(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
int BigNum_modSub(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
int BigNum_modMul(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
int BigNum_modInverse(BigNum* r, const BigNum* a, const BigNum* m);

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

int BigNum_isCoprime(const BigNum* a, const BigNum* b);
int BigNum_isProbablePrime(const BigNum* n, uint32_t rounds);

// Euclid on two words, larger first.
uint32_t BigNum_wordGcd(uint32_t a, uint32_t b);
