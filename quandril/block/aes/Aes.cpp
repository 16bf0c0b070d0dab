#include "quandril/block/aes/Aes.h"

#include "quandril/block/BlockWords.h"
#include "quandril/block/aes/AesInstructions.h"
#include "quandril/block/aes/AesTableCode.h"
#include "quandril/block/aes/AesTables.h"
#include "quandril/block/aes/AesWideInstructions.h"
#include "quandril/block/aes/AesWipe.h"

#include <atomic>
#include <cstring>

namespace {

inline uint32_t subWordByTable(uint32_t w) {
    return (uint32_t(aesSbox[w >> 24]) << 24) | (uint32_t(aesSbox[(w >> 16) & 0xff]) << 16) |
           (uint32_t(aesSbox[(w >> 8) & 0xff]) << 8) | uint32_t(aesSbox[w & 0xff]);
}

// InvMixColumns of one word: Td applied to the S-box image undoes the S-box.
inline uint32_t invMixColumnByTable(uint32_t w) {
    return aesTd[0][aesSbox[w >> 24]] ^ aesTd[1][aesSbox[(w >> 16) & 0xff]] ^
           aesTd[2][aesSbox[(w >> 8) & 0xff]] ^ aesTd[3][aesSbox[w & 0xff]];
}

const uint32_t roundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                     0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

#ifdef QD_AES_INSTRUCTIONS
// False until the library's static objects are built: a call before then runs the table code.
const bool instructionsPresent = aesInstructions_available();
const bool wideInstructionsPresent = aesWideInstructions_available();
#else
const bool instructionsPresent = false;
const bool wideInstructionsPresent = false;
#endif

std::atomic<bool> tableForced(false);
std::atomic<bool> narrowForced(false);

inline bool useInstructions() {
    return instructionsPresent && !tableForced.load(std::memory_order_relaxed);
}

inline bool useWideInstructions() {
    return wideInstructionsPresent && useInstructions() && !narrowForced.load(std::memory_order_relaxed);
}

// The key schedules take the S-box and InvMixColumns from the instructions where they run, so
// that no table look-up depends on the key there either.
inline uint32_t subWord(uint32_t w) {
#ifdef QD_AES_INSTRUCTIONS
    if (useInstructions()) {
        return aesInstructions_subWord(w);
    }
#endif
    return subWordByTable(w);
}

void invMixColumns(uint32_t* words, int count) {
#ifdef QD_AES_INSTRUCTIONS
    if (useInstructions()) {
        aesInstructions_invMixColumns(words, count);
        return;
    }
#endif
    for (int i = 0; i < count; ++i) {
        words[i] = invMixColumnByTable(words[i]);
    }
}

// The CBC paths leave round keys in the stack slots the compiler spilled them to. They run from
// cbcDecryptOnPath; aes_cbcDecryptBlocks then allocates a block that lies where their frames lay
// and overwrites it. Between such a block and the frame that allocates it alloca leaves up to about
// 40 bytes: they fall on cbcDecryptOnPath's own gap, which holds nothing of the key. Neither
// function is instrumented, so that under ASan both lie on the real stack without red zones.
const size_t pathGap = 64;

__attribute__((noinline, no_sanitize_address)) uintptr_t cbcDecryptOnPath(bool wide, bool instructions,
                                                                          const uint32_t* rk, int rounds,
                                                                          const uint8_t* in, uint8_t* out,
                                                                          size_t count, uint8_t chain[16]) {
    volatile uint8_t gap[pathGap];
    gap[0] = 0;
    uintptr_t deepest;
#ifdef QD_AES_INSTRUCTIONS
    if (wide) {
        deepest = aesWideInstructions_cbcDecryptBlocks(rk, rounds, in, out, count, chain);
    } else if (instructions) {
        deepest = aesInstructions_cbcDecryptBlocks(rk, rounds, in, out, count, chain);
    } else
#endif
    {
        (void)wide;
        (void)instructions;
        deepest = aesTable_cbcDecryptBlocks(rk, rounds, in, out, count, chain);
    }
    // Used after the call, so that the call cannot become a jump out of this frame.
    gap[pathGap - 1] = gap[0];
    return deepest;
}

// Inlined, so that the block lies in its caller's frame; the barrier keeps the optimiser from
// dropping the overwrite.
__attribute__((always_inline, no_sanitize_address)) inline void wipeStackDownTo(uintptr_t deepest) {
    uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    size_t size = top > deepest ? size_t(top - deepest) : 0;
    void* block = __builtin_alloca(size);
    memset(block, 0xCC, size);
    __asm__ volatile("" : : "r"(block) : "memory");
}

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
        rk[i] = qd_loadWord(key + 4 * i);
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
    invMixColumns(rk + 4, 4 * (rounds - 1));
    return rounds;
}

void aes_encryptBlock(const uint32_t* rk, int rounds, const uint8_t in[16], uint8_t out[16]) {
#ifdef QD_AES_INSTRUCTIONS
    if (useInstructions()) {
        aesInstructions_encryptBlock(rk, rounds, in, out);
        return;
    }
#endif
    aesTable_encryptBlock(rk, rounds, in, out);
}

void aes_decryptBlock(const uint32_t* rk, int rounds, const uint8_t in[16], uint8_t out[16]) {
#ifdef QD_AES_INSTRUCTIONS
    if (useInstructions()) {
        aesInstructions_decryptBlock(rk, rounds, in, out);
        return;
    }
#endif
    aesTable_decryptBlock(rk, rounds, in, out);
}

__attribute__((no_sanitize_address)) void aes_cbcDecryptBlocks(const uint32_t* rk, int rounds,
                                                               const uint8_t* in, uint8_t* out, size_t count,
                                                               uint8_t chain[16]) {
    bool instructions = useInstructions();
    bool wide = useWideInstructions();
    uintptr_t deepest = cbcDecryptOnPath(wide, instructions, rk, rounds, in, out, count, chain);
    wipeStackDownTo(deepest);
    // The compiler may give the table code vector registers where the build assumes them.
#if defined(__x86_64__) || defined(__SSE2__)
    aesWipeVectorRegisters(wide);
#else
    if (instructions) {
        aesWipeVectorRegisters(wide);
    }
#endif
}

bool aes_instructionsInUse() {
    return useInstructions();
}

void aes_forceTableCode(bool force) {
    tableForced.store(force, std::memory_order_relaxed);
}

bool aes_wideInstructionsInUse() {
    return useWideInstructions();
}

void aes_forceNarrowInstructions(bool force) {
    narrowForced.store(force, std::memory_order_relaxed);
}
