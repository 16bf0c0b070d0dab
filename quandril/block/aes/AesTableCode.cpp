#include "quandril/block/aes/AesTableCode.h"

#include "quandril/block/aes/AesTables.h"

namespace {

inline uint32_t load32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

#define QD_AES_ROUND(T0, T1, T2, T3, o0, o1, o2, o3, i0, i1, i2, i3, k)                                      \
    o0 = T0[i0 >> 24] ^ T1[(i1 >> 16) & 0xff] ^ T2[(i2 >> 8) & 0xff] ^ T3[i3 & 0xff] ^ (k)[0];               \
    o1 = T0[i1 >> 24] ^ T1[(i2 >> 16) & 0xff] ^ T2[(i3 >> 8) & 0xff] ^ T3[i0 & 0xff] ^ (k)[1];               \
    o2 = T0[i2 >> 24] ^ T1[(i3 >> 16) & 0xff] ^ T2[(i0 >> 8) & 0xff] ^ T3[i1 & 0xff] ^ (k)[2];               \
    o3 = T0[i3 >> 24] ^ T1[(i0 >> 16) & 0xff] ^ T2[(i1 >> 8) & 0xff] ^ T3[i2 & 0xff] ^ (k)[3]

#define QD_AES_IROUND(T0, T1, T2, T3, o0, o1, o2, o3, i0, i1, i2, i3, k)                                     \
    o0 = T0[i0 >> 24] ^ T1[(i3 >> 16) & 0xff] ^ T2[(i2 >> 8) & 0xff] ^ T3[i1 & 0xff] ^ (k)[0];               \
    o1 = T0[i1 >> 24] ^ T1[(i0 >> 16) & 0xff] ^ T2[(i3 >> 8) & 0xff] ^ T3[i2 & 0xff] ^ (k)[1];               \
    o2 = T0[i2 >> 24] ^ T1[(i1 >> 16) & 0xff] ^ T2[(i0 >> 8) & 0xff] ^ T3[i3 & 0xff] ^ (k)[2];               \
    o3 = T0[i3 >> 24] ^ T1[(i2 >> 16) & 0xff] ^ T2[(i1 >> 8) & 0xff] ^ T3[i0 & 0xff] ^ (k)[3]

// The equivalent inverse cipher over the state words s0..s3, in place.
__attribute__((always_inline)) inline void decryptWords(const uint32_t* rk, int rounds, uint32_t& s0,
                                                        uint32_t& s1, uint32_t& s2, uint32_t& s3) {
    s0 ^= rk[0];
    s1 ^= rk[1];
    s2 ^= rk[2];
    s3 ^= rk[3];
    uint32_t t0, t1, t2, t3;
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 4);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 8);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 12);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 16);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 20);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 24);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 28);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 32);
    QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 36);
    if (rounds > 10) {
        QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 40);
        QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 44);
        if (rounds > 12) {
            QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 48);
            QD_AES_IROUND(aesTd[0], aesTd[1], aesTd[2], aesTd[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 52);
        }
    }
    const uint32_t* k = rk + 4 * rounds;
    const uint8_t* S = aesInvSbox;
    s0 = (uint32_t(S[t0 >> 24]) << 24) ^ (uint32_t(S[(t3 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t2 >> 8) & 0xff]) << 8) ^ uint32_t(S[t1 & 0xff]) ^ k[0];
    s1 = (uint32_t(S[t1 >> 24]) << 24) ^ (uint32_t(S[(t0 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t3 >> 8) & 0xff]) << 8) ^ uint32_t(S[t2 & 0xff]) ^ k[1];
    s2 = (uint32_t(S[t2 >> 24]) << 24) ^ (uint32_t(S[(t1 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t0 >> 8) & 0xff]) << 8) ^ uint32_t(S[t3 & 0xff]) ^ k[2];
    s3 = (uint32_t(S[t3 >> 24]) << 24) ^ (uint32_t(S[(t2 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t1 >> 8) & 0xff]) << 8) ^ uint32_t(S[t0 & 0xff]) ^ k[3];
}

} // namespace

void aesTable_encryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = load32(in) ^ rk[0];
    uint32_t s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2];
    uint32_t s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    // Two rounds per pass keep the state in registers without copies.
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 4);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 8);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 12);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 16);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 20);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 24);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 28);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 32);
    QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 36);
    if (rounds > 10) {
        QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 40);
        QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 44);
        if (rounds > 12) {
            QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], s0, s1, s2, s3, t0, t1, t2, t3, rk + 48);
            QD_AES_ROUND(aesTe[0], aesTe[1], aesTe[2], aesTe[3], t0, t1, t2, t3, s0, s1, s2, s3, rk + 52);
        }
    }
    const uint32_t* k = rk + 4 * rounds;
    const uint8_t* S = aesSbox;
    s0 = (uint32_t(S[t0 >> 24]) << 24) ^ (uint32_t(S[(t1 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t2 >> 8) & 0xff]) << 8) ^ uint32_t(S[t3 & 0xff]) ^ k[0];
    s1 = (uint32_t(S[t1 >> 24]) << 24) ^ (uint32_t(S[(t2 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t3 >> 8) & 0xff]) << 8) ^ uint32_t(S[t0 & 0xff]) ^ k[1];
    s2 = (uint32_t(S[t2 >> 24]) << 24) ^ (uint32_t(S[(t3 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t0 >> 8) & 0xff]) << 8) ^ uint32_t(S[t1 & 0xff]) ^ k[2];
    s3 = (uint32_t(S[t3 >> 24]) << 24) ^ (uint32_t(S[(t0 >> 16) & 0xff]) << 16) ^
         (uint32_t(S[(t1 >> 8) & 0xff]) << 8) ^ uint32_t(S[t2 & 0xff]) ^ k[3];
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}

void aesTable_decryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = load32(in);
    uint32_t s1 = load32(in + 4);
    uint32_t s2 = load32(in + 8);
    uint32_t s3 = load32(in + 12);
    decryptWords(rk, rounds, s0, s1, s2, s3);
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}

void aesTable_cbcDecryptBlocks(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out, size_t count,
                               uint8_t chain[16]) {
    // The chain stays in words; each ciphertext block is read whole before its output is stored.
    uint32_t c0 = load32(chain);
    uint32_t c1 = load32(chain + 4);
    uint32_t c2 = load32(chain + 8);
    uint32_t c3 = load32(chain + 12);
    for (; count != 0; --count, in += 16, out += 16) {
        uint32_t n0 = load32(in);
        uint32_t n1 = load32(in + 4);
        uint32_t n2 = load32(in + 8);
        uint32_t n3 = load32(in + 12);
        uint32_t s0 = n0, s1 = n1, s2 = n2, s3 = n3;
        decryptWords(rk, rounds, s0, s1, s2, s3);
        store32(out, s0 ^ c0);
        store32(out + 4, s1 ^ c1);
        store32(out + 8, s2 ^ c2);
        store32(out + 12, s3 ^ c3);
        c0 = n0;
        c1 = n1;
        c2 = n2;
        c3 = n3;
    }
    store32(chain, c0);
    store32(chain + 4, c1);
    store32(chain + 8, c2);
    store32(chain + 12, c3);
}
