#include "quandril/block/des/Des.h"

#include "quandril/block/BlockWords.h"
#include "quandril/block/des/DesTables.h"

namespace {

const uint8_t pc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                         35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                         46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

inline uint32_t rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}
inline uint32_t rotr(uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}

// Key bit n (1 = most significant bit of byte 0).
inline int keyBit(const uint8_t* key, int n) {
    return (key[(n - 1) >> 3] >> (7 - ((n - 1) & 7))) & 1;
}

inline uint32_t feistel(uint32_t right, const uint32_t* k) {
    uint32_t work = rotr(right, 4) ^ k[0];
    uint32_t f = desSP[6][work & 0x3f] | desSP[4][(work >> 8) & 0x3f] | desSP[2][(work >> 16) & 0x3f] |
                 desSP[0][(work >> 24) & 0x3f];
    work = right ^ k[1];
    f |= desSP[7][work & 0x3f] | desSP[5][(work >> 8) & 0x3f] | desSP[3][(work >> 16) & 0x3f] |
         desSP[1][(work >> 24) & 0x3f];
    return f;
}

} // namespace

int des_keySchedule(uint32_t roundKeys[32], const uint8_t key[8], int first, int step) {
    // C in bits 27..0 of c (PC-1 positions 1..28), D likewise.
    uint32_t c = 0;
    uint32_t d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | uint32_t(keyBit(key, pc1[i]));
        d = (d << 1) | uint32_t(keyBit(key, pc1[28 + i]));
    }
    for (int round = 0; round < 16; ++round) {
        int s = shifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        uint64_t cd = (uint64_t(c) << 28) | d;
        uint64_t words = 0;
        for (int j = 0; j < 8; ++j) {
            words |= desPC2[j][(cd >> (49 - 7 * j)) & 0x7f];
        }
        uint32_t* k = roundKeys + 2 * (first + round * step);
        k[0] = uint32_t(words >> 32);
        k[1] = uint32_t(words);
    }
    return 0;
}

int des_cryptBlock(const uint32_t roundKeys[32], const uint8_t in[8], uint8_t out[8]) {
    uint32_t left = qd_loadWord(in);
    uint32_t right = qd_loadWord(in + 4);
    uint32_t work;
    // Initial permutation as a sequence of bit-group swaps; both halves end rotated left by one.
    work = ((left >> 4) ^ right) & 0x0f0f0f0f;
    right ^= work;
    left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000ffff;
    right ^= work;
    left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333;
    left ^= work;
    right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00ff00ff;
    left ^= work;
    right ^= work << 8;
    right = rotl(right, 1);
    work = (left ^ right) & 0xaaaaaaaa;
    left ^= work;
    right ^= work;
    left = rotl(left, 1);

    const uint32_t* k = roundKeys;
    for (int round = 0; round < 8; ++round, k += 4) {
        left ^= feistel(right, k);
        right ^= feistel(left, k + 2);
    }

    right = rotr(right, 1);
    work = (left ^ right) & 0xaaaaaaaa;
    left ^= work;
    right ^= work;
    left = rotr(left, 1);
    work = ((left >> 8) ^ right) & 0x00ff00ff;
    right ^= work;
    left ^= work << 8;
    work = ((left >> 2) ^ right) & 0x33333333;
    right ^= work;
    left ^= work << 2;
    work = ((right >> 16) ^ left) & 0x0000ffff;
    left ^= work;
    right ^= work << 16;
    work = ((right >> 4) ^ left) & 0x0f0f0f0f;
    left ^= work;
    right ^= work << 4;
    qd_storeWord(out, right);
    qd_storeWord(out + 4, left);
    return 0;
}
