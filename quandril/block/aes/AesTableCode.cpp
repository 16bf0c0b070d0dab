#include "quandril/block/aes/AesTableCode.h"

#include "quandril/block/BlockWords.h"
#include "quandril/block/aes/AesTables.h"
#include "quandril/block/aes/AesWipe.h"

namespace {

// Encryption and the equivalent inverse cipher differ only in their tables and in the order in
// which a column takes its bytes from the state words: Step 1 forwards (ShiftRows), Step 3
// backwards (InvShiftRows).
template <int Step>
__attribute__((always_inline)) inline void fullRound(const uint32_t (*T)[256], const uint32_t* k,
                                                     const uint32_t* in, uint32_t* out) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        out[j] = T[0][in[j] >> 24] ^ T[1][(in[(j + Step) % 4] >> 16) & 0xff] ^
                 T[2][(in[(j + 2 * Step) % 4] >> 8) & 0xff] ^ T[3][in[(j + 3 * Step) % 4] & 0xff] ^ k[j];
    }
}

template <int Step>
__attribute__((always_inline)) inline void lastRound(const uint8_t* S, const uint32_t* k, const uint32_t* in,
                                                     uint32_t* out) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        out[j] = (uint32_t(S[in[j] >> 24]) << 24) ^ (uint32_t(S[(in[(j + Step) % 4] >> 16) & 0xff]) << 16) ^
                 (uint32_t(S[(in[(j + 2 * Step) % 4] >> 8) & 0xff]) << 8) ^
                 uint32_t(S[in[(j + 3 * Step) % 4] & 0xff]) ^ k[j];
    }
}

// One round of each of Lanes independent blocks: the look-ups of one fill the waits of another.
template <int Step, int Lanes>
__attribute__((always_inline)) inline void roundOfEach(const uint32_t (*T)[256], const uint32_t* k,
                                                       const uint32_t (*in)[4], uint32_t (*out)[4]) {
#pragma GCC unroll 2
    for (int q = 0; q < Lanes; ++q) {
        fullRound<Step>(T, k, in[q], out[q]);
    }
}

// All rounds over the state words of Lanes blocks, in place; two rounds per pass keep them in
// registers.
template <int Step, int Lanes>
__attribute__((always_inline)) inline void cipherWords(const uint32_t (*T)[256], const uint8_t* S,
                                                       const uint32_t* rk, int rounds, uint32_t (*s)[4]) {
    uint32_t t[Lanes][4];
#pragma GCC unroll 2
    for (int q = 0; q < Lanes; ++q) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            s[q][j] ^= rk[j];
        }
    }
    roundOfEach<Step, Lanes>(T, rk + 4, s, t);
    roundOfEach<Step, Lanes>(T, rk + 8, t, s);
    roundOfEach<Step, Lanes>(T, rk + 12, s, t);
    roundOfEach<Step, Lanes>(T, rk + 16, t, s);
    roundOfEach<Step, Lanes>(T, rk + 20, s, t);
    roundOfEach<Step, Lanes>(T, rk + 24, t, s);
    roundOfEach<Step, Lanes>(T, rk + 28, s, t);
    roundOfEach<Step, Lanes>(T, rk + 32, t, s);
    roundOfEach<Step, Lanes>(T, rk + 36, s, t);
    if (rounds > 10) {
        roundOfEach<Step, Lanes>(T, rk + 40, t, s);
        roundOfEach<Step, Lanes>(T, rk + 44, s, t);
        if (rounds > 12) {
            roundOfEach<Step, Lanes>(T, rk + 48, t, s);
            roundOfEach<Step, Lanes>(T, rk + 52, s, t);
        }
    }
#pragma GCC unroll 2
    for (int q = 0; q < Lanes; ++q) {
        lastRound<Step>(S, rk + 4 * rounds, t[q], s[q]);
    }
}

inline void loadState(const uint8_t* p, uint32_t* s) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        s[j] = qd_loadWord(p + 4 * j);
    }
}

inline void storeState(uint8_t* p, const uint32_t* s) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        qd_storeWord(p + 4 * j, s[j]);
    }
}

// Lanes blocks of CBC decryption; all of them are read before the first output is stored, so out
// may be in. c is the chain in, and the last ciphertext block out.
template <int Lanes>
__attribute__((always_inline)) inline void cbcLanes(const uint32_t* rk, int rounds, const uint8_t* in,
                                                    uint8_t* out, uint32_t* c) {
    uint32_t cipher[Lanes][4];
    uint32_t s[Lanes][4];
#pragma GCC unroll 2
    for (int q = 0; q < Lanes; ++q) {
        loadState(in + 16 * q, cipher[q]);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            s[q][j] = cipher[q][j];
        }
    }
    cipherWords<3, Lanes>(aesTd, aesInvSbox, rk, rounds, s);
#pragma GCC unroll 2
    for (int q = 0; q < Lanes; ++q) {
        const uint32_t* previous = q == 0 ? c : cipher[q - 1];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            s[q][j] ^= previous[j];
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        c[j] = cipher[Lanes - 1][j];
    }
#pragma GCC unroll 2
    for (int q = 0; q < Lanes; ++q) {
        storeState(out + 16 * q, s[q]);
    }
}

} // namespace

void aesTable_encryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s[1][4];
    loadState(in, s[0]);
    cipherWords<1, 1>(aesTe, aesSbox, rk, rounds, s);
    storeState(out, s[0]);
}

void aesTable_decryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s[1][4];
    loadState(in, s[0]);
    cipherWords<3, 1>(aesTd, aesInvSbox, rk, rounds, s);
    storeState(out, s[0]);
}

uintptr_t aesTable_cbcDecryptBlocks(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out,
                                    size_t count, uint8_t chain[16]) {
    // Taken first: as the last call it could become a jump from a frame already released.
    uintptr_t mark = aesStackMark();
    uint32_t c[4];
    loadState(chain, c);
    for (; count >= 2; count -= 2, in += 32, out += 32) {
        cbcLanes<2>(rk, rounds, in, out, c);
    }
    if (count == 1) {
        cbcLanes<1>(rk, rounds, in, out, c);
    }
    storeState(chain, c);
    return mark;
}
