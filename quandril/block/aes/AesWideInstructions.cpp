#include "quandril/block/aes/AesWideInstructions.h"

#ifdef QD_AES_INSTRUCTIONS

#include "quandril/block/aes/AesInstructionOperands.h"
#include "quandril/block/aes/AesWipe.h"

#include <algorithm>
#include <cpuid.h>

#define QD_VAES __attribute__((target("vaes,avx2,aes,sse4.1")))
#define QD_VAES_INLINE __attribute__((target("vaes,avx2,aes,sse4.1"), always_inline)) inline

namespace {

// Registers of two blocks each in flight: 16 blocks, or 8 in 32-bit code (8 vector registers).
#ifdef __x86_64__
const int wideLanes = 8;
#else
const int wideLanes = 4;
#endif

QD_VAES_INLINE __m256i load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// A round key in both halves.
QD_VAES_INLINE __m256i roundKey(const uint32_t* words) {
    return _mm256_broadcastsi128_si256(aesRoundKey(words));
}

// 2 * wideLanes blocks; every input block is read before the first output is stored, so out
// may be in. Returns the last ciphertext block, the chain of the next.
QD_VAES_INLINE __m128i cbcLanes(const __m256i* k, int rounds, const uint8_t* in, uint8_t* out,
                                __m128i chain) {
    __m256i b[wideLanes];
#pragma GCC unroll 8
    for (int i = 0; i < wideLanes; ++i) {
        b[i] = _mm256_xor_si256(load256(in + 32 * i), k[0]);
    }
    for (int r = 1; r < rounds; ++r) {
        const __m256i key = k[r];
#pragma GCC unroll 8
        for (int i = 0; i < wideLanes; ++i) {
            b[i] = _mm256_aesdec_epi128(b[i], key);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < wideLanes; ++i) {
        b[i] = _mm256_aesdeclast_epi128(b[i], k[rounds]);
    }
    // Each pair's chain is the pair of ciphertext blocks one block before it.
    b[0] =
        _mm256_xor_si256(b[0], _mm256_inserti128_si256(_mm256_castsi128_si256(chain), aesBlockLoad(in), 1));
#pragma GCC unroll 8
    for (int i = 1; i < wideLanes; ++i) {
        b[i] = _mm256_xor_si256(b[i], load256(in + 32 * i - 16));
    }
    chain = aesBlockLoad(in + 32 * wideLanes - 16);
#pragma GCC unroll 8
    for (int i = 0; i < wideLanes; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), b[i]);
    }
    return chain;
}

} // namespace

bool aesWideInstructions_available() {
    __builtin_cpu_init();
    // Not every compiler's feature test knows VAES: leaf 7's ECX bit 9. The AVX2 test also
    // checks that the system keeps the 256-bit registers.
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool vaes = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (c & (1u << 9)) != 0;
    return vaes && aesInstructions_available() && __builtin_cpu_supports("avx2");
}

QD_VAES uintptr_t aesWideInstructions_cbcDecryptBlocks(const uint32_t* rk, int rounds, const uint8_t* in,
                                                       uint8_t* out, size_t count, uint8_t chain[16]) {
    // Taken first: as the last call it could become a jump from a frame already released.
    uintptr_t mark = aesStackMark();
    const size_t step = 2 * wideLanes;
    if (count >= step) {
        __m256i k[15];
        for (int r = 0; r <= rounds; ++r) {
            k[r] = roundKey(rk + 4 * r);
        }
        __m128i previous = aesBlockLoad(chain);
        for (; count >= step; count -= step, in += 16 * step, out += 16 * step) {
            previous = cbcLanes(k, rounds, in, out, previous);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), previous);
        // The caller wipes the stack below it, but under ASan this copy may lie on ASan's own stack.
        volatile __m256i* wipe = k;
        for (int r = 0; r <= rounds; ++r) {
            wipe[r] = _mm256_set1_epi8(char(0xCC));
        }
        _mm256_zeroupper();
    }
    // Fewer blocks than one pass takes: the 128-bit instructions. Their mark lies deeper; the
    // comparison keeps the call from becoming a jump that gives up this frame, whose lower part
    // they would then leave below their mark.
    if (count != 0) {
        mark = std::min(mark, aesInstructions_cbcDecryptBlocks(rk, rounds, in, out, count, chain));
    }
    return mark;
}

#endif
