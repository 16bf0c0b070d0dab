#include "quandril/block/aes/AesInstructions.h"

#ifdef QD_AES_INSTRUCTIONS

#include "quandril/block/aes/AesInstructionOperands.h"
#include "quandril/block/aes/AesWipe.h"

// Only these functions use the instructions; the rest of the library stays on the baseline CPU.
#define QD_AESNI __attribute__((target("aes,sse4.1")))

namespace {

// Blocks in flight in the CBC decryption: enough to cover the instruction's latency, few enough
// for the vector registers (8 of them in 32-bit code).
#ifdef __x86_64__
const int wideLanes = 8;
#else
const int wideLanes = 4;
#endif

// The decryption schedule is the equivalent inverse cipher's (InvMixColumns already applied to
// the inner round keys), which is the form AESDEC expects.
template <int N>
QD_AESNI_INLINE void decryptLanes(const __m128i* k, int rounds, __m128i* b) {
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        b[i] = _mm_xor_si128(b[i], k[0]);
    }
    for (int r = 1; r < rounds; ++r) {
        const __m128i key = k[r];
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            b[i] = _mm_aesdec_si128(b[i], key);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        b[i] = _mm_aesdeclast_si128(b[i], k[rounds]);
    }
}

// N blocks of CBC decryption; every input block is read before the first output is stored, so
// out may be in. Returns the last ciphertext block, the chain of the next.
template <int N>
QD_AESNI_INLINE __m128i cbcLanes(const __m128i* k, int rounds, const uint8_t* in, uint8_t* out,
                                 __m128i chain) {
    __m128i b[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        b[i] = aesBlockLoad(in + 16 * i);
    }
    decryptLanes<N>(k, rounds, b);
    b[0] = _mm_xor_si128(b[0], chain);
#pragma GCC unroll 8
    for (int i = 1; i < N; ++i) {
        b[i] = _mm_xor_si128(b[i], aesBlockLoad(in + 16 * (i - 1)));
    }
    chain = aesBlockLoad(in + 16 * (N - 1));
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        aesBlockStore(out + 16 * i, b[i]);
    }
    return chain;
}

} // namespace

bool aesInstructions_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

QD_AESNI uint32_t aesInstructions_subWord(uint32_t w) {
    // AESKEYGENASSIST puts SubWord of its second column into its first; the S-box works byte by
    // byte, so the byte order of w does not matter.
    __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(w)), 0);
    return uint32_t(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(x, 0)));
}

QD_AESNI void aesInstructions_invMixColumns(uint32_t* words, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(words + i);
        __m128i columns = aesColumnsInByteOrder(_mm_loadu_si128(at));
        _mm_storeu_si128(at, aesColumnsInByteOrder(_mm_aesimc_si128(columns)));
    }
    for (; i < count; ++i) {
        __m128i column = aesColumnsInByteOrder(_mm_cvtsi32_si128(int(words[i])));
        words[i] = uint32_t(_mm_cvtsi128_si32(aesColumnsInByteOrder(_mm_aesimc_si128(column))));
    }
}

QD_AESNI void aesInstructions_encryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    __m128i s = _mm_xor_si128(aesBlockLoad(in), aesRoundKey(rk));
    for (int r = 1; r < rounds; ++r) {
        s = _mm_aesenc_si128(s, aesRoundKey(rk + 4 * r));
    }
    aesBlockStore(out, _mm_aesenclast_si128(s, aesRoundKey(rk + 4 * rounds)));
}

QD_AESNI void aesInstructions_decryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    __m128i s = _mm_xor_si128(aesBlockLoad(in), aesRoundKey(rk));
    for (int r = 1; r < rounds; ++r) {
        s = _mm_aesdec_si128(s, aesRoundKey(rk + 4 * r));
    }
    aesBlockStore(out, _mm_aesdeclast_si128(s, aesRoundKey(rk + 4 * rounds)));
}

QD_AESNI uintptr_t aesInstructions_cbcDecryptBlocks(const uint32_t* rk, int rounds, const uint8_t* in,
                                                    uint8_t* out, size_t count, uint8_t chain[16]) {
    // Taken first: as the last call it could become a jump from a frame already released.
    uintptr_t mark = aesStackMark();
    __m128i k[15];
    for (int r = 0; r <= rounds; ++r) {
        k[r] = aesRoundKey(rk + 4 * r);
    }
    __m128i previous = aesBlockLoad(chain);
    for (; count >= size_t(wideLanes); count -= wideLanes, in += 16 * wideLanes, out += 16 * wideLanes) {
        previous = cbcLanes<wideLanes>(k, rounds, in, out, previous);
    }
    // At most seven blocks left: four, two and one at a time.
    for (; count >= 4; count -= 4, in += 64, out += 64) {
        previous = cbcLanes<4>(k, rounds, in, out, previous);
    }
    if (count >= 2) {
        previous = cbcLanes<2>(k, rounds, in, out, previous);
        count -= 2;
        in += 32;
        out += 32;
    }
    if (count == 1) {
        previous = cbcLanes<1>(k, rounds, in, out, previous);
    }
    aesBlockStore(chain, previous);
    // The caller wipes the stack below it, but under ASan this copy may lie on ASan's own stack.
    volatile __m128i* wipe = k;
    for (int r = 0; r <= rounds; ++r) {
        wipe[r] = _mm_set1_epi8(char(0xCC));
    }
    return mark;
}

#endif
