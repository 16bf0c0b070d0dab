#include "quandril/block/aes/Aes.h"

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

inline uint32_t subWord(uint32_t w) {
    return (uint32_t(aesSbox[w >> 24]) << 24) | (uint32_t(aesSbox[(w >> 16) & 0xff]) << 16) |
           (uint32_t(aesSbox[(w >> 8) & 0xff]) << 8) | uint32_t(aesSbox[w & 0xff]);
}

// InvMixColumns of one word: Td applied to the S-box image undoes the S-box.
inline uint32_t invMixColumn(uint32_t w) {
    return aesTd0[aesSbox[w >> 24]] ^ aesTd1[aesSbox[(w >> 16) & 0xff]] ^ aesTd2[aesSbox[(w >> 8) & 0xff]] ^
           aesTd3[aesSbox[w & 0xff]];
}

const uint32_t roundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                     0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

} // namespace

int aes_encryptKeySetup(uint32_t* rk, const uint8_t* key, int keyBits) {
    int nk;
    int rounds;
    switch (keyBits) {
    case 128:
        nk = 4;
        rounds = 10;
        break;
    case 192:
        nk = 6;
        rounds = 12;
        break;
    case 256:
        nk = 8;
        rounds = 14;
        break;
    default:
        return 0;
    }
    int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) {
        rk[i] = load32(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        uint32_t t = rk[i - 1];
        if (i % nk == 0) {
            t = subWord((t << 8) | (t >> 24)) ^ roundConstants[i / nk - 1];
        } else if (nk == 8 && i % nk == 4) {
            t = subWord(t);
        }
        rk[i] = rk[i - nk] ^ t;
    }
    return rounds;
}

int aes_decryptKeySetup(uint32_t* rk, const uint8_t* key, int keyBits) {
    int rounds = aes_encryptKeySetup(rk, key, keyBits);
    if (rounds == 0) {
        return 0;
    }
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    }
    for (int i = 4; i < 4 * rounds; ++i) {
        rk[i] = invMixColumn(rk[i]);
    }
    return rounds;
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

void aes_encryptBlock(const uint32_t* rk, int rounds, const uint8_t in[16], uint8_t out[16]) {
    uint32_t s0 = load32(in) ^ rk[0];
    uint32_t s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2];
    uint32_t s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    // Two rounds per pass keep the state in registers without copies.
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 8);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 12);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 16);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 20);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 24);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 28);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 32);
    QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 36);
    if (rounds > 10) {
        QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 40);
        QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 44);
        if (rounds > 12) {
            QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 48);
            QD_AES_ROUND(aesTe0, aesTe1, aesTe2, aesTe3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 52);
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

void aes_decryptBlock(const uint32_t* rk, int rounds, const uint8_t in[16], uint8_t out[16]) {
    uint32_t s0 = load32(in) ^ rk[0];
    uint32_t s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2];
    uint32_t s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 8);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 12);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 16);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 20);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 24);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 28);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 32);
    QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 36);
    if (rounds > 10) {
        QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 40);
        QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 44);
        if (rounds > 12) {
            QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, s0, s1, s2, s3, t0, t1, t2, t3, rk + 48);
            QD_AES_IROUND(aesTd0, aesTd1, aesTd2, aesTd3, t0, t1, t2, t3, s0, s1, s2, s3, rk + 52);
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
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}
