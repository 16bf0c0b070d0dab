#include "quandril/block/aria/Aria.h"

#include "quandril/block/BlockWords.h"
#include "quandril/block/aria/AriaTables.h"

#include <cstring>

namespace {

typedef uint8_t Block[16];

const uint8_t keyConstants[3][16] = {
    {0x51, 0x7c, 0xc1, 0xb7, 0x27, 0x22, 0x0a, 0x94, 0xfe, 0x13, 0xab, 0xe8, 0xfa, 0x9a, 0x6e, 0xe0},
    {0x6d, 0xb1, 0x4a, 0xcc, 0x9e, 0x21, 0xc8, 0x20, 0xff, 0x28, 0xb1, 0xd5, 0xef, 0x5d, 0xe2, 0xb0},
    {0xdb, 0x92, 0x37, 0x1d, 0x21, 0x26, 0xe9, 0x70, 0x03, 0x24, 0x97, 0x75, 0x04, 0xe8, 0xc9, 0x0e},
};

inline void xorBlock(uint8_t* x, const uint8_t* y) {
    for (int i = 0; i < 16; ++i) {
        x[i] ^= y[i];
    }
}

// Odd rounds: S1 S2 X1 X2; even rounds: X1 X2 S1 S2.
inline void substituteOdd(uint8_t* x) {
    for (int i = 0; i < 16; i += 4) {
        x[i] = ariaS1[x[i]];
        x[i + 1] = ariaS2[x[i + 1]];
        x[i + 2] = ariaX1[x[i + 2]];
        x[i + 3] = ariaX2[x[i + 3]];
    }
}

inline void substituteEven(uint8_t* x) {
    for (int i = 0; i < 16; i += 4) {
        x[i] = ariaX1[x[i]];
        x[i + 1] = ariaX2[x[i + 1]];
        x[i + 2] = ariaS1[x[i + 2]];
        x[i + 3] = ariaS2[x[i + 3]];
    }
}

void diffuse(uint8_t* x) {
    uint8_t y[16];
    y[0] = x[3] ^ x[4] ^ x[6] ^ x[8] ^ x[9] ^ x[13] ^ x[14];
    y[1] = x[2] ^ x[5] ^ x[7] ^ x[8] ^ x[9] ^ x[12] ^ x[15];
    y[2] = x[1] ^ x[4] ^ x[6] ^ x[10] ^ x[11] ^ x[12] ^ x[15];
    y[3] = x[0] ^ x[5] ^ x[7] ^ x[10] ^ x[11] ^ x[13] ^ x[14];
    y[4] = x[0] ^ x[2] ^ x[5] ^ x[8] ^ x[11] ^ x[14] ^ x[15];
    y[5] = x[1] ^ x[3] ^ x[4] ^ x[9] ^ x[10] ^ x[14] ^ x[15];
    y[6] = x[0] ^ x[2] ^ x[7] ^ x[9] ^ x[10] ^ x[12] ^ x[13];
    y[7] = x[1] ^ x[3] ^ x[6] ^ x[8] ^ x[11] ^ x[12] ^ x[13];
    y[8] = x[0] ^ x[1] ^ x[4] ^ x[7] ^ x[10] ^ x[13] ^ x[15];
    y[9] = x[0] ^ x[1] ^ x[5] ^ x[6] ^ x[11] ^ x[12] ^ x[14];
    y[10] = x[2] ^ x[3] ^ x[5] ^ x[6] ^ x[8] ^ x[13] ^ x[15];
    y[11] = x[2] ^ x[3] ^ x[4] ^ x[7] ^ x[9] ^ x[12] ^ x[14];
    y[12] = x[1] ^ x[2] ^ x[6] ^ x[7] ^ x[9] ^ x[11] ^ x[12];
    y[13] = x[0] ^ x[3] ^ x[6] ^ x[7] ^ x[8] ^ x[10] ^ x[13];
    y[14] = x[0] ^ x[3] ^ x[4] ^ x[5] ^ x[9] ^ x[11] ^ x[14];
    y[15] = x[1] ^ x[2] ^ x[4] ^ x[5] ^ x[8] ^ x[10] ^ x[15];
    memcpy(x, y, 16);
}

// out = (in rotated right by n bits, as one 128-bit number) ^ with.
void rotateRightXor(const uint8_t* in, int n, const uint8_t* with, uint8_t* out) {
    int bytes = n / 8;
    int bits = n % 8;
    for (int i = 0; i < 16; ++i) {
        uint8_t hi = in[(i - bytes + 16) % 16];
        uint8_t lo = in[(i - bytes - 1 + 32) % 16];
        uint8_t v = bits == 0 ? hi : uint8_t((hi >> bits) | (lo << (8 - bits)));
        out[i] = v ^ with[i];
    }
}

void storeKey(uint32_t* rk, const uint8_t* k) {
    for (int j = 0; j < 4; ++j) {
        rk[j] = (uint32_t(k[4 * j]) << 24) | (uint32_t(k[4 * j + 1]) << 16) | (uint32_t(k[4 * j + 2]) << 8) |
                uint32_t(k[4 * j + 3]);
    }
}

void loadKey(const uint32_t* rk, uint8_t* k) {
    for (int j = 0; j < 4; ++j) {
        k[4 * j] = uint8_t(rk[j] >> 24);
        k[4 * j + 1] = uint8_t(rk[j] >> 16);
        k[4 * j + 2] = uint8_t(rk[j] >> 8);
        k[4 * j + 3] = uint8_t(rk[j]);
    }
}

} // namespace

int aria_encryptKeySetup(const uint8_t* key, uint32_t* roundKeys, int keyBits) {
    // Other lengths would index past the constants and the round-key array: refuse them as AES does.
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) {
        return 0;
    }
    int rounds = (keyBits + 256) / 32;
    int first = (keyBits - 128) / 64; // which constant opens the schedule: CK1, CK2 or CK3
    Block w[4];
    Block kr = {0};
    memcpy(w[0], key, 16);
    if (keyBits > 128) {
        memcpy(kr, key + 16, static_cast<size_t>(keyBits - 128) / 8);
    }
    // W1 = FO(W0, CKa) ^ KR, W2 = FE(W1, CKb) ^ W0, W3 = FO(W2, CKc) ^ W1.
    const uint8_t* previous[3] = {kr, w[0], w[1]};
    for (int i = 0; i < 3; ++i) {
        Block t;
        memcpy(t, w[i], 16);
        xorBlock(t, keyConstants[(first + i) % 3]);
        if (i % 2 == 0) {
            substituteOdd(t);
        } else {
            substituteEven(t);
        }
        diffuse(t);
        xorBlock(t, previous[i]);
        memcpy(w[i + 1], t, 16);
    }
    // ek(4j + i + 1) = W(i) ^ (W(i+1 mod 4) >>> r(j)), r = 19, 31, -61, -31, -19 (left rotations as
    // right rotations by 128 - n).
    const int rotations[5] = {19, 31, 128 - 61, 128 - 31, 128 - 19};
    for (int n = 0; n <= rounds; ++n) {
        Block k;
        rotateRightXor(w[(n % 4 + 1) % 4], rotations[n / 4], w[n % 4], k);
        storeKey(roundKeys + 4 * n, k);
    }
    return rounds;
}

int aria_decryptKeySetup(const uint8_t* key, uint32_t* roundKeys, int keyBits) {
    int rounds = aria_encryptKeySetup(key, roundKeys, keyBits);
    if (rounds == 0) {
        return 0;
    }
    for (int i = 0, j = rounds; i < j; ++i, --j) {
        for (int w = 0; w < 4; ++w) {
            uint32_t t = roundKeys[4 * i + w];
            roundKeys[4 * i + w] = roundKeys[4 * j + w];
            roundKeys[4 * j + w] = t;
        }
    }
    for (int i = 1; i < rounds; ++i) {
        Block k;
        loadKey(roundKeys + 4 * i, k);
        diffuse(k);
        storeKey(roundKeys + 4 * i, k);
    }
    return rounds;
}

// One full round over the state words: substitution with the in-word spreading of the tables,
// then the word mixing, the byte permutations of words 1 to 3 and the word mixing again. Even
// rounds use the boxes in the other order, which is the odd tables turned by 16 bits.
#define QD_ARIA_MIX(t0, t1, t2, t3)                                                                          \
    t1 ^= t2;                                                                                                \
    t2 ^= t3;                                                                                                \
    t0 ^= t1;                                                                                                \
    t3 ^= t1;                                                                                                \
    t2 ^= t0;                                                                                                \
    t1 ^= t2

#define QD_ARIA_PERMUTE(t1, t2, t3)                                                                          \
    t1 = ((t1 << 8) & 0xff00ff00u) ^ ((t1 >> 8) & 0x00ff00ffu);                                              \
    t2 = (t2 >> 16) | (t2 << 16);                                                                            \
    t3 = __builtin_bswap32(t3)

#define QD_ARIA_ODD_WORD(w)                                                                                  \
    w = ariaTS1[w >> 24] ^ ariaTS2[(w >> 16) & 0xff] ^ ariaTX1[(w >> 8) & 0xff] ^ ariaTX2[w & 0xff]

#define QD_ARIA_EVEN_WORD(w)                                                                                 \
    w = ariaTX1[w >> 24] ^ ariaTX2[(w >> 16) & 0xff] ^ ariaTS1[(w >> 8) & 0xff] ^ ariaTS2[w & 0xff];         \
    w = (w << 16) | (w >> 16)

#define QD_ARIA_ROUND(KIND, k)                                                                               \
    s0 ^= (k)[0];                                                                                            \
    s1 ^= (k)[1];                                                                                            \
    s2 ^= (k)[2];                                                                                            \
    s3 ^= (k)[3];                                                                                            \
    KIND(s0);                                                                                                \
    KIND(s1);                                                                                                \
    KIND(s2);                                                                                                \
    KIND(s3);                                                                                                \
    QD_ARIA_MIX(s0, s1, s2, s3);                                                                             \
    QD_ARIA_PERMUTE(s1, s2, s3);                                                                             \
    QD_ARIA_MIX(s0, s1, s2, s3)

namespace {

// The last round's substitution (even order) without diffusion, then the final key.
inline uint32_t lastWord(uint32_t w, uint32_t k) {
    return ((uint32_t(ariaX1[w >> 24]) << 24) | (uint32_t(ariaX2[(w >> 16) & 0xff]) << 16) |
            (uint32_t(ariaS1[(w >> 8) & 0xff]) << 8) | uint32_t(ariaS2[w & 0xff])) ^
           k;
}

} // namespace

void aria_crypt(const uint8_t in[16], int rounds, const uint32_t* rk, uint8_t out[16]) {
    uint32_t s0 = qd_loadWord(in);
    uint32_t s1 = qd_loadWord(in + 4);
    uint32_t s2 = qd_loadWord(in + 8);
    uint32_t s3 = qd_loadWord(in + 12);
    QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk);
    QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 4);
    QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 8);
    QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 12);
    QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 16);
    QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 20);
    QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 24);
    QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 28);
    QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 32);
    QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 36);
    QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 40);
    if (rounds > 12) {
        QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 44);
        QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 48);
        if (rounds > 14) {
            QD_ARIA_ROUND(QD_ARIA_EVEN_WORD, rk + 52);
            QD_ARIA_ROUND(QD_ARIA_ODD_WORD, rk + 56);
        }
    }
    const uint32_t* k = rk + 4 * (rounds - 1);
    s0 ^= k[0];
    s1 ^= k[1];
    s2 ^= k[2];
    s3 ^= k[3];
    qd_storeWord(out, lastWord(s0, k[4]));
    qd_storeWord(out + 4, lastWord(s1, k[5]));
    qd_storeWord(out + 8, lastWord(s2, k[6]));
    qd_storeWord(out + 12, lastWord(s3, k[7]));
}
