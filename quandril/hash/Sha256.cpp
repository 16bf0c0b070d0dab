#include "quandril/hash/Sha256.h"

#include <cstring>

#include "quandril/hash/ByteOrder.h"
#include "quandril/hash/MerkleDamgard.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QD_SHA256_VECTOR_SCHEDULE 1
#endif

namespace {

alignas(16) const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

#define S256_BSIG0(x) (qd_rotr32(x, 2) ^ qd_rotr32(x, 13) ^ qd_rotr32(x, 22))
#define S256_BSIG1(x) (qd_rotr32(x, 6) ^ qd_rotr32(x, 11) ^ qd_rotr32(x, 25))
#define S256_SSIG0(x) (qd_rotr32(x, 7) ^ qd_rotr32(x, 18) ^ ((x) >> 3))
#define S256_SSIG1(x) (qd_rotr32(x, 17) ^ qd_rotr32(x, 19) ^ ((x) >> 10))
#define S256_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define S256_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

// One round; the caller rotates the roles of the eight working variables instead of moving them.
#define S256_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                            \
    {                                                                                                        \
        uint32_t t1 = h + S256_BSIG1(e) + S256_CH(e, f, g) + K[i] + (wi);                                    \
        d += t1;                                                                                             \
        h = t1 + S256_BSIG0(a) + S256_MAJ(a, b, c);                                                          \
    }

#define S256_LOAD(i) (w[i] = qd_load32be(p + 4 * (i)))
#define S256_NEXT(i)                                                                                         \
    (w[(i)&15] += S256_SSIG1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S256_SSIG0(w[((i) + 1) & 15]))

#define S256_EIGHT(i, W)                                                                                     \
    S256_ROUND(a, b, c, d, e, f, g, h, (i), W((i)))                                                          \
    S256_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1))                                                  \
    S256_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2))                                                  \
    S256_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3))                                                  \
    S256_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4))                                                  \
    S256_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5))                                                  \
    S256_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6))                                                  \
    S256_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))

void compressPortable(uint32_t state[8], const uint8_t* p, size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint32_t w[16];
    for (; count != 0; --count, p += 64) {
        S256_EIGHT(0, S256_LOAD)
        S256_EIGHT(8, S256_LOAD)
        S256_EIGHT(16, S256_NEXT)
        S256_EIGHT(24, S256_NEXT)
        S256_EIGHT(32, S256_NEXT)
        S256_EIGHT(40, S256_NEXT)
        S256_EIGHT(48, S256_NEXT)
        S256_EIGHT(56, S256_NEXT)
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

#ifdef QD_SHA256_VECTOR_SCHEDULE

// On x86-64 with AVX and BMI2 the message schedule (with the round constants added) is built
// four words at a time in SIMD registers, interleaved with the scalar rounds so both run at
// once, and the rounds use the non-destructive BMI2 rotate. Maj reuses a ^ b of one round as
// b ^ c of the next. t1 takes its terms in the order they become ready: h + wk is known a round
// early, so only Ch and Sigma1 wait for the new e.
#define S256_ROUND_WK(a, b, c, d, e, f, g, h, i)                                                             \
    {                                                                                                        \
        uint32_t t1 = h + wk[i];                                                                             \
        t1 += S256_CH(e, f, g);                                                                              \
        t1 += S256_BSIG1(e);                                                                                 \
        uint32_t ab = a ^ b;                                                                                 \
        d += t1;                                                                                             \
        h = t1 + S256_BSIG0(a) + (b ^ (ab & bc));                                                            \
        bc = ab;                                                                                             \
    }
#define S256_FOUR_WK(i, a, b, c, d, e, f, g, h)                                                              \
    S256_ROUND_WK(a, b, c, d, e, f, g, h, (i))                                                               \
    S256_ROUND_WK(h, a, b, c, d, e, f, g, (i) + 1)                                                           \
    S256_ROUND_WK(g, h, a, b, c, d, e, f, (i) + 2)                                                           \
    S256_ROUND_WK(f, g, h, a, b, c, d, e, (i) + 3)

// Words 4q..4q+3 of the schedule into wk; the oldest quarter X0 is replaced by the new one.
#define S256_SCHEDULE_FOUR(q, X0, X1, X2, X3)                                                                \
    X0 = nextWords(X0, X1, X2, X3);                                                                          \
    _mm_store_si128(out + (q), _mm_add_epi32(X0, _mm_load_si128(k + (q))));                                  \
    __asm__("" : "+m"(out[(q)])); /* rounds read wk from memory, not through lane extracts */

// sigma1 of the two words in lanes 2 and 3 of x, returned in lanes 0 and 1 (lanes 2, 3 zero).
__attribute__((target("avx,bmi2"), always_inline)) inline __m128i sigma1Pair(__m128i x) {
    __m128i dup = _mm_shuffle_epi32(x, 0xFA); // (x2, x2, x3, x3): 64-bit shifts rotate the low half
    __m128i r = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(dup, 17), _mm_srli_epi64(dup, 19)),
                              _mm_srli_epi32(dup, 10));
    return _mm_move_epi64(_mm_shuffle_epi32(r, 0x08));
}

__attribute__((target("avx,bmi2"), always_inline)) inline __m128i sigma0(__m128i x) {
    __m128i r7 = _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
    __m128i r18 = _mm_or_si128(_mm_srli_epi32(x, 18), _mm_slli_epi32(x, 14));
    return _mm_xor_si128(_mm_xor_si128(r7, r18), _mm_srli_epi32(x, 3));
}

// W[t..t+3] from X0 = W[t-16..t-13] .. X3 = W[t-4..t-1].
__attribute__((target("avx,bmi2"), always_inline)) inline __m128i nextWords(__m128i X0, __m128i X1,
                                                                            __m128i X2, __m128i X3) {
    __m128i w =
        _mm_add_epi32(_mm_add_epi32(X0, _mm_alignr_epi8(X3, X2, 4)), sigma0(_mm_alignr_epi8(X1, X0, 4)));
    w = _mm_add_epi32(w, sigma1Pair(X3));                                            // lanes 0, 1 final
    w = _mm_add_epi32(w, _mm_slli_si128(sigma1Pair(_mm_shuffle_epi32(w, 0x40)), 8)); // lanes 2, 3
    return w;
}

__attribute__((target("avx,bmi2"))) void compressVector(uint32_t state[8], const uint8_t* p, size_t count) {
    const __m128i bswap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    alignas(16) uint32_t wk[64];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count != 0; --count, p += 64) {
        __m128i X0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bswap);
        __m128i X1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), bswap);
        __m128i X2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), bswap);
        __m128i X3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), bswap);
        const __m128i* k = reinterpret_cast<const __m128i*>(K);
        __m128i* out = reinterpret_cast<__m128i*>(wk);
        _mm_store_si128(out + 0, _mm_add_epi32(X0, _mm_load_si128(k + 0)));
        _mm_store_si128(out + 1, _mm_add_epi32(X1, _mm_load_si128(k + 1)));
        _mm_store_si128(out + 2, _mm_add_epi32(X2, _mm_load_si128(k + 2)));
        _mm_store_si128(out + 3, _mm_add_epi32(X3, _mm_load_si128(k + 3)));
        __asm__("" : "+m"(wk));
        uint32_t bc = b ^ c;
        S256_SCHEDULE_FOUR(4, X0, X1, X2, X3)
        S256_FOUR_WK(0, a, b, c, d, e, f, g, h)
        S256_SCHEDULE_FOUR(5, X1, X2, X3, X0)
        S256_FOUR_WK(4, e, f, g, h, a, b, c, d)
        S256_SCHEDULE_FOUR(6, X2, X3, X0, X1)
        S256_FOUR_WK(8, a, b, c, d, e, f, g, h)
        S256_SCHEDULE_FOUR(7, X3, X0, X1, X2)
        S256_FOUR_WK(12, e, f, g, h, a, b, c, d)
        S256_SCHEDULE_FOUR(8, X0, X1, X2, X3)
        S256_FOUR_WK(16, a, b, c, d, e, f, g, h)
        S256_SCHEDULE_FOUR(9, X1, X2, X3, X0)
        S256_FOUR_WK(20, e, f, g, h, a, b, c, d)
        S256_SCHEDULE_FOUR(10, X2, X3, X0, X1)
        S256_FOUR_WK(24, a, b, c, d, e, f, g, h)
        S256_SCHEDULE_FOUR(11, X3, X0, X1, X2)
        S256_FOUR_WK(28, e, f, g, h, a, b, c, d)
        S256_SCHEDULE_FOUR(12, X0, X1, X2, X3)
        S256_FOUR_WK(32, a, b, c, d, e, f, g, h)
        S256_SCHEDULE_FOUR(13, X1, X2, X3, X0)
        S256_FOUR_WK(36, e, f, g, h, a, b, c, d)
        S256_SCHEDULE_FOUR(14, X2, X3, X0, X1)
        S256_FOUR_WK(40, a, b, c, d, e, f, g, h)
        S256_SCHEDULE_FOUR(15, X3, X0, X1, X2)
        S256_FOUR_WK(44, e, f, g, h, a, b, c, d)
        S256_FOUR_WK(48, a, b, c, d, e, f, g, h)
        S256_FOUR_WK(52, e, f, g, h, a, b, c, d)
        S256_FOUR_WK(56, a, b, c, d, e, f, g, h)
        S256_FOUR_WK(60, e, f, g, h, a, b, c, d)
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

bool vectorScheduleUsable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("bmi2");
}

#endif

void compress(uint32_t state[8], const uint8_t* p, size_t count) {
    if (count == 0)
        return;
#ifdef QD_SHA256_VECTOR_SCHEDULE
    static const bool vector = vectorScheduleUsable();
    if (vector) {
        compressVector(state, p, count);
        return;
    }
#endif
    compressPortable(state, p, count);
}

struct Sha256Hash {
    using Context = Sha256Context;
    using Count = qd_md::ByteCount;
    static constexpr size_t kBlock = QD_SHA256_BLOCK_LENGTH;
    static constexpr size_t kLengthField = 8;
    static constexpr qd_md::Order kOrder = qd_md::Order::big;
    static void compress(Sha256Context* ctx, const uint8_t* blocks, size_t count) {
        ::compress(ctx->state, blocks, count);
    }
};

} // namespace

void sha256_init(Sha256Context* ctx) {
    static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, iv, sizeof iv);
    ctx->byteCount = 0;
    ctx->buffered = 0;
}

void sha256_transform(Sha256Context* ctx, const uint8_t* blocks, size_t count) {
    compress(ctx->state, blocks, count);
}

void sha256_transformPortable(Sha256Context* ctx, const uint8_t* blocks, size_t count) {
    compressPortable(ctx->state, blocks, count);
}

void sha256_update(Sha256Context* ctx, const uint8_t* data, size_t length) {
    qd_md::update<Sha256Hash>(ctx, data, length);
}

void sha256_final(Sha256Context* ctx, uint8_t digest[32]) {
    qd_md::finish<Sha256Hash>(ctx, digest, 8);
}
