// The operands of the AES instruction paths: loads and stores of blocks, and the table code's
// round keys in the byte order the instructions take. Only for units compiled with the
// instructions' target.
#pragma once

#include <cstdint>
#include <immintrin.h>

#define QD_AESNI_INLINE __attribute__((target("aes,sse4.1"), always_inline)) inline

QD_AESNI_INLINE __m128i aesBlockLoad(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QD_AESNI_INLINE void aesBlockStore(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The table code's round-key words hold their bytes most significant first; the instructions
// take a round key as its bytes in FIPS-197 order.
QD_AESNI_INLINE __m128i aesColumnsInByteOrder(__m128i words) {
    const __m128i byteOrder = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(words, byteOrder);
}

QD_AESNI_INLINE __m128i aesRoundKey(const uint32_t* words) {
    return aesColumnsInByteOrder(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
}
