// Signed integers of fixed capacity in 32-bit words, with the plain arithmetic that the modular
// operations build on. Every function returning int gives a QuandrilError status.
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
