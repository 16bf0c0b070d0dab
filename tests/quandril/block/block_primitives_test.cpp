// Single-block ciphers against their standards' examples and published vector files.
#include "quandril/block/aes/Aes.h"
#include "quandril/block/aria/Aria.h"
#include "quandril/block/des/Des.h"
#include "quandril/block/tdes/Tdes.h"
#include "tests/quandril/block/support/AesPaths.h"
#include "tests/quandril/block/support/CipherTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>

using namespace cipher_test;

namespace {

struct AesCase {
    const char* key;
    int rounds;
    const char* ciphertext;
};

// FIPS-197 appendix C, plaintext 00112233445566778899aabbccddeeff.
const AesCase fips197[] = {
    {"000102030405060708090a0b0c0d0e0f", 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 14,
     "8ea2b7ca516745bfeafc49904b496089"},
};

class quandril_block_AesPaths : public AesPathTest {};
QX_AES_EVERY_PATH(quandril_block_AesPaths);

TEST_P(quandril_block_AesPaths, Fips197ExamplesBothDirectionsInAndOutOfPlace) {
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    for (const AesCase& c : fips197) {
        SCOPED_TRACE(c.key);
        Bytes key = hex(c.key);
        int bits = int(key.size() * 8);
        uint32_t enc[60];
        uint32_t dec[60];
        ASSERT_EQ(c.rounds, aes_encryptKeySetup(enc, key.data(), bits));
        ASSERT_EQ(c.rounds, aes_decryptKeySetup(dec, key.data(), bits));
        uint8_t out[16];
        aes_encryptBlock(enc, c.rounds, plain.data(), out);
        EXPECT_EQ(c.ciphertext, toHex(out, 16));
        uint8_t buffer[16];
        memcpy(buffer, plain.data(), 16);
        aes_encryptBlock(enc, c.rounds, buffer, buffer);
        EXPECT_EQ(c.ciphertext, toHex(buffer, 16));
        aes_decryptBlock(dec, c.rounds, buffer, buffer);
        EXPECT_EQ(toHex(plain), toHex(buffer, 16));
        aes_decryptBlock(dec, c.rounds, out, buffer);
        EXPECT_EQ(toHex(plain), toHex(buffer, 16));
    }
}

// Multi-block CBC decryption against one block at a time, for every count around the
// pipeline's widths, apart, in place, and with out a little before in inside one buffer.
TEST_P(quandril_block_AesPaths, CbcDecryptBlocksMatchesOneBlockAtATime) {
    std::mt19937 rng(4102);
    for (int bits : {128, 192, 256}) {
        uint8_t key[32];
        for (auto& b : key) {
            b = uint8_t(rng());
        }
        uint32_t dk[60];
        int rounds = aes_decryptKeySetup(dk, key, bits);
        for (size_t count = 0; count <= 40; ++count) {
            Bytes cipher(16 * count);
            for (auto& b : cipher) {
                b = uint8_t(rng());
            }
            uint8_t iv[16];
            for (auto& b : iv) {
                b = uint8_t(rng());
            }
            Bytes want(cipher.size());
            Bytes chain(iv, iv + 16);
            for (size_t i = 0; i < count; ++i) {
                aes_decryptBlock(dk, rounds, &cipher[16 * i], &want[16 * i]);
                for (int k = 0; k < 16; ++k) {
                    want[16 * i + k] ^= chain[size_t(k)];
                }
                memcpy(chain.data(), &cipher[16 * i], 16);
            }
            for (size_t behind : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(200)}) {
                SCOPED_TRACE("bits " + std::to_string(bits) + " count " + std::to_string(count) +
                             " out before in by " + std::to_string(behind));
                Bytes buffer(cipher.size() + 200, 0x5A);
                std::copy(cipher.begin(), cipher.end(), buffer.begin() + long(behind));
                uint8_t c[16];
                memcpy(c, iv, 16);
                aes_cbcDecryptBlocks(dk, rounds, buffer.data() + behind, buffer.data(), count, c);
                EXPECT_EQ(toHex(want), toHex(buffer.data(), want.size()));
                EXPECT_EQ(toHex(count ? Bytes(cipher.end() - 16, cipher.end()) : Bytes(iv, iv + 16)),
                          toHex(c, 16));
            }
        }
    }
}

// The stack below a test's frame, as the functions it calls leave it: filled with a pattern,
// then the decryption runs below a gap that keeps the copying function's own frame above
// what the decryption used, then it is copied out. None of these is instrumented by ASan, so
// that their arrays lie on the real stack without red zones and the copy reads memory that ASan
// holds unaddressable; the volatile accesses keep the optimiser from dropping any of them.
const size_t stackBytes = 16 * 1024;
const size_t decryptGap = 1024;

__attribute__((noinline, no_sanitize_address)) void fillStackBelow() {
    volatile uint8_t area[stackBytes + decryptGap];
    for (size_t i = 0; i < sizeof area; ++i) {
        area[i] = 0x5A;
    }
}

// The vector registers as the decryption leaves them, 32 bytes each.
const size_t registerBytes = 16 * 32;

#ifdef __x86_64__
#define QX_EACH_VECTOR_REGISTER(F)                                                                           \
    F(0) F(1) F(2) F(3) F(4) F(5) F(6) F(7) F(8) F(9) F(10) F(11) F(12) F(13) F(14) F(15)
#define QX_VECTOR_REGISTERS                                                                                  \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",        \
        "xmm12", "xmm13", "xmm14", "xmm15"
#define QX_VECTOR_TARGET
#elif defined(__i386__)
#define QX_EACH_VECTOR_REGISTER(F) F(0) F(1) F(2) F(3) F(4) F(5) F(6) F(7)
#define QX_VECTOR_REGISTERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
// Compiled for SSE2 so that the vector registers exist for the compiler in a 32-bit build too.
#define QX_VECTOR_TARGET __attribute__((target("sse2")))
#else
#define QX_VECTOR_TARGET
#endif
#define QX_ZERO_XMM(n) "pxor %%xmm" #n ", %%xmm" #n "\n\t"
// Register n goes to bytes 32n.. of the copy.
#define QX_STORE_XMM(n) "movdqu %%xmm" #n ", " #n "*32(%0)\n\t"
#define QX_STORE_YMM(n) "vmovdqu %%ymm" #n ", " #n "*32(%0)\n\t"

bool processorHasAvx() {
#ifdef QX_EACH_VECTOR_REGISTER
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// Zeroes the vector registers before the call and copies them as they are at once after it: the
// 256-bit ones where the processor has them, else the 128-bit ones.
__attribute__((always_inline)) inline void zeroVectorRegisters(bool avx) {
#ifdef QX_EACH_VECTOR_REGISTER
    if (avx) {
        __asm__ volatile("vzeroall" ::: QX_VECTOR_REGISTERS);
    } else {
        __asm__ volatile(QX_EACH_VECTOR_REGISTER(QX_ZERO_XMM)::: QX_VECTOR_REGISTERS);
    }
#else
    (void)avx;
#endif
}

__attribute__((always_inline)) inline void copyVectorRegisters(uint8_t* to, bool avx) {
#ifdef QX_EACH_VECTOR_REGISTER
    if (avx) {
        __asm__ volatile(QX_EACH_VECTOR_REGISTER(QX_STORE_YMM) : : "r"(to) : "memory");
    } else {
        __asm__ volatile(QX_EACH_VECTOR_REGISTER(QX_STORE_XMM) : : "r"(to) : "memory");
    }
#else
    (void)to;
    (void)avx;
#endif
}

QX_VECTOR_TARGET __attribute__((noinline, no_sanitize_address)) void
cbcDecryptBelowGap(const uint32_t* dk, int rounds, const uint8_t* in, uint8_t* out, size_t count,
                   uint8_t* chain, uint8_t* registers, bool avx) {
    volatile uint8_t gap[decryptGap];
    gap[0] = 0;
    zeroVectorRegisters(avx);
    aes_cbcDecryptBlocks(dk, rounds, in, out, count, chain);
    copyVectorRegisters(registers, avx);
    gap[decryptGap - 1] = gap[0];
}

__attribute__((noinline, no_sanitize_address)) void copyStackBelow(uint8_t* copy) {
    volatile uint8_t here = 0;
    uintptr_t top = reinterpret_cast<uintptr_t>(&here);
    for (size_t i = 0; i < stackBytes; ++i) {
        copy[i] = *reinterpret_cast<const volatile uint8_t*>(top - stackBytes + i);
    }
}

// Nothing of either key schedule is left on the stack or in the vector registers after a CBC
// decryption, whatever the number of blocks: no eight bytes of any round key, in the words'
// memory order or in the byte order the AES instructions take.
TEST_P(quandril_block_AesPaths, CbcDecryptBlocksLeaveNoRoundKeyBehind) {
    const char* const keys[] = {
        "2b7e151628aed2a6abf7158809cf4f3c",
        "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
        "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
    };
    bool avx = processorHasAvx();
    Bytes stack(stackBytes);
    Bytes registers(registerBytes);
    for (const char* keyText : keys) {
        Bytes key = hex(keyText);
        int bits = int(key.size() * 8);
        uint32_t schedules[2][60];
        int rounds = aes_encryptKeySetup(schedules[0], key.data(), bits);
        ASSERT_EQ(rounds, aes_decryptKeySetup(schedules[1], key.data(), bits));
        // Every eight bytes of a round key, and which they are.
        std::map<uint64_t, std::string> pieces;
        for (int s = 0; s < 2; ++s) {
            for (int r = 0; r <= rounds; ++r) {
                uint8_t forms[2][16];
                memcpy(forms[0], schedules[s] + 4 * r, 16);
                for (int j = 0; j < 16; ++j) {
                    forms[1][j] = uint8_t(schedules[s][4 * r + j / 4] >> (24 - 8 * (j % 4)));
                }
                for (int form = 0; form < 2; ++form) {
                    for (int at = 0; at <= 8; ++at) {
                        uint64_t piece;
                        memcpy(&piece, forms[form] + at, 8);
                        pieces[piece] =
                            "round key " + std::to_string(r) + (s ? " of decryption" : " of encryption") +
                            (form ? " in byte order" : " in word order") + " from byte " + std::to_string(at);
                    }
                }
            }
        }
        // The pieces in `area`, each with where it lies.
        auto findPieces = [&](const Bytes& area, const std::function<std::string(size_t)>& where) {
            std::string found;
            for (size_t at = 0; at + 8 <= area.size(); ++at) {
                uint64_t window;
                memcpy(&window, &area[at], 8);
                auto piece = pieces.find(window);
                if (piece != pieces.end()) {
                    found += "\n" + piece->second + " " + where(at);
                }
            }
            return found;
        };
        for (size_t count : {1, 3, 7, 8, 15, 16, 17, 40}) {
            SCOPED_TRACE("key " + std::string(keyText) + ", " + std::to_string(count) + " blocks");
            Bytes cipher(16 * count);
            for (size_t i = 0; i < cipher.size(); ++i) {
                cipher[i] = uint8_t(i * 29 + 3);
            }
            Bytes plain(cipher.size());
            uint8_t chain[16] = {0};
            fillStackBelow();
            cbcDecryptBelowGap(schedules[1], rounds, cipher.data(), plain.data(), count, chain,
                               registers.data(), avx);
            copyStackBelow(stack.data());
            EXPECT_EQ("", findPieces(stack, [](size_t at) {
                          return "on the stack, " + std::to_string(stackBytes - at) +
                                 " bytes below the caller";
                      }));
            EXPECT_EQ("", findPieces(registers, [](size_t at) {
                          return "in vector register " + std::to_string(at / 32);
                      }));
        }
    }
}

// The two paths give the same round keys and the same blocks for random keys and blocks.
TEST(quandril_block_AesBlock, InstructionsAndTableCodeAgree) {
    if (!aesInstructionsPresent()) {
        GTEST_SKIP() << "this processor has no AES instructions";
    }
    std::mt19937 rng(197);
    for (int trial = 0; trial < 300; ++trial) {
        int bits = 128 + 64 * (trial % 3);
        uint8_t key[32];
        uint8_t block[16];
        for (auto& b : key) {
            b = uint8_t(rng());
        }
        for (auto& b : block) {
            b = uint8_t(rng());
        }
        uint32_t ek[2][60];
        uint32_t dk[2][60];
        uint8_t out[2][2][16];
        int rounds = 0;
        for (int path = 0; path < 2; ++path) {
            aes_forceTableCode(path == 1);
            rounds = aes_encryptKeySetup(ek[path], key, bits);
            aes_decryptKeySetup(dk[path], key, bits);
            aes_encryptBlock(ek[path], rounds, block, out[path][0]);
            aes_decryptBlock(dk[path], rounds, block, out[path][1]);
        }
        aes_forceTableCode(false);
        SCOPED_TRACE("trial " + std::to_string(trial));
        size_t words = size_t(4 * (rounds + 1));
        EXPECT_EQ(0, memcmp(ek[0], ek[1], words * 4));
        EXPECT_EQ(0, memcmp(dk[0], dk[1], words * 4));
        EXPECT_EQ(toHex(out[1][0], 16), toHex(out[0][0], 16));
        EXPECT_EQ(toHex(out[1][1], 16), toHex(out[0][1], 16));
    }
}

TEST(quandril_block_AesBlock, KeySetupRefusesOtherLengths) {
    uint32_t rk[60];
    uint8_t key[32] = {0};
    for (int bits : {0, 64, 160, 255, 512}) {
        EXPECT_EQ(0, aes_encryptKeySetup(rk, key, bits)) << bits;
        EXPECT_EQ(0, aes_decryptKeySetup(rk, key, bits)) << bits;
    }
}

// Runs every whole block of `in` through one block function.
template <class F>
Bytes eachBlock(const Bytes& in, size_t blockBytes, F f) {
    Bytes out(in.size());
    for (size_t i = 0; i + blockBytes <= in.size(); i += blockBytes) {
        f(in.data() + i, out.data() + i);
    }
    return out;
}

TEST(quandril_block_DesBlock, Fips46ExampleAndBotanVectors) {
    uint32_t enc[32];
    uint32_t dec[32];
    Bytes key = hex("133457799BBCDFF1");
    des_keySchedule(enc, key.data(), 0, 1);
    des_keySchedule(dec, key.data(), 15, -1);
    uint8_t block[8];
    memcpy(block, hex("0123456789ABCDEF").data(), 8);
    EXPECT_EQ(0, des_cryptBlock(enc, block, block));
    EXPECT_EQ("85e813540f0ab405", toHex(block, 8));
    des_cryptBlock(dec, block, block);
    EXPECT_EQ("0123456789abcdef", toHex(block, 8));

    std::string path = vectorPath("botan/block/des.vec");
    if (path.empty()) {
        QX_VECTORS_MISSING() << "botan/block/des.vec";
    }
    auto records = readRecords(path);
    ASSERT_GT(records.size(), 100u);
    for (const auto& r : records) {
        SCOPED_TRACE("des.vec line " + std::to_string(r.line));
        Bytes k = hex(r.get("Key"));
        Bytes in = hex(r.get("In"));
        Bytes ct;
        Bytes back;
        if (r.section == "TripleDES") {
            ASSERT_TRUE(k.size() == 16 || k.size() == 24);
            uint32_t tenc[96];
            uint32_t tdec[96];
            tdes_keySchedule(tenc, k.data(), uint32_t(k.size()), 1);
            tdes_keySchedule(tdec, k.data(), uint32_t(k.size()), -1);
            ct = eachBlock(in, 8, [&](const uint8_t* i, uint8_t* o) { tdes_cryptBlock(tenc, i, o); });
            back = eachBlock(ct, 8, [&](const uint8_t* i, uint8_t* o) { tdes_cryptBlock(tdec, i, o); });
        } else {
            ASSERT_EQ(8u, k.size());
            des_keySchedule(enc, k.data(), 0, 1);
            des_keySchedule(dec, k.data(), 15, -1);
            ct = eachBlock(in, 8, [&](const uint8_t* i, uint8_t* o) { des_cryptBlock(enc, i, o); });
            back = eachBlock(ct, 8, [&](const uint8_t* i, uint8_t* o) { des_cryptBlock(dec, i, o); });
        }
        EXPECT_EQ(toHex(hex(r.get("Out"))), toHex(ct));
        EXPECT_EQ(toHex(in), toHex(back));
    }
}

TEST(quandril_block_DesBlock, ParityBitsAreIgnored) {
    Bytes key = hex("133457799BBCDFF1");
    Bytes flipped = key;
    for (auto& b : flipped) {
        b ^= 1;
    }
    uint32_t a[32];
    uint32_t b[32];
    des_keySchedule(a, key.data(), 0, 1);
    des_keySchedule(b, flipped.data(), 0, 1);
    EXPECT_EQ(0, memcmp(a, b, sizeof a));
}

TEST(quandril_block_TdesBlock, KeyFormsAgree) {
    Bytes k1 = hex("0123456789abcdef");
    Bytes k2 = hex("23456789abcdef01");
    Bytes k3 = hex("456789abcdef0123");
    Bytes two = k1;
    two.insert(two.end(), k2.begin(), k2.end());
    Bytes threeAsTwo = two;
    threeAsTwo.insert(threeAsTwo.end(), k1.begin(), k1.end());
    Bytes three = two;
    three.insert(three.end(), k3.begin(), k3.end());
    Bytes same = k1;
    same.insert(same.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    Bytes plain = hex("4e6f772069732074");
    uint32_t rk[96];
    uint32_t dk[96];
    uint8_t a[8], b[8], c[8];

    tdes_keySchedule(rk, two.data(), 16, 1);
    tdes_cryptBlock(rk, plain.data(), a);
    tdes_keySchedule(rk, threeAsTwo.data(), 24, 1);
    tdes_cryptBlock(rk, plain.data(), b);
    EXPECT_EQ(toHex(a, 8), toHex(b, 8));

    // K1 = K2 = K3 is single DES.
    uint32_t des[32];
    des_keySchedule(des, k1.data(), 0, 1);
    des_cryptBlock(des, plain.data(), a);
    tdes_keySchedule(rk, same.data(), 24, 1);
    tdes_cryptBlock(rk, plain.data(), b);
    EXPECT_EQ(toHex(a, 8), toHex(b, 8));

    // E_K3(D_K2(E_K1(x))) and back.
    uint32_t d2[32], e3[32];
    des_keySchedule(d2, k2.data(), 15, -1);
    des_keySchedule(e3, k3.data(), 0, 1);
    des_cryptBlock(des, plain.data(), a);
    des_cryptBlock(d2, a, a);
    des_cryptBlock(e3, a, a);
    tdes_keySchedule(rk, three.data(), 24, 1);
    tdes_cryptBlock(rk, plain.data(), b);
    EXPECT_EQ(toHex(a, 8), toHex(b, 8));
    tdes_keySchedule(dk, three.data(), 24, -1);
    tdes_cryptBlock(dk, b, c);
    EXPECT_EQ(toHex(plain), toHex(c, 8));
}

TEST(quandril_block_TdesBlock, CavpKnownAnswerFiles) {
    const char* files[] = {"nist-cavp/des/KAT_TDES/TCBCinvperm.rsp", "nist-cavp/des/KAT_TDES/TCBCpermop.rsp",
                           "nist-cavp/des/KAT_TDES/TCBCsubtab.rsp",  "nist-cavp/des/KAT_TDES/TCBCvarkey.rsp",
                           "nist-cavp/des/KAT_TDES/TCBCvartext.rsp", "nist-cavp/des/tdesmmt/TECBMMT3.rsp"};
    int checked = 0;
    for (const char* file : files) {
        std::string path = vectorPath(file);
        if (path.empty()) {
            QX_VECTORS_MISSING() << file;
        }
        bool ecb = std::string(file).find("TECB") != std::string::npos;
        for (const auto& r : readRecords(path)) {
            if (!r.has("PLAINTEXT") || !r.has("CIPHERTEXT")) {
                continue;
            }
            SCOPED_TRACE(std::string(file) + " line " + std::to_string(r.line));
            Bytes key = r.has("KEYs") ? hex(r.get("KEYs") + r.get("KEYs") + r.get("KEYs"))
                                      : hex(r.get("KEY1") + r.get("KEY2") + r.get("KEY3"));
            ASSERT_EQ(24u, key.size());
            Bytes iv = r.has("IV") ? hex(r.get("IV")) : Bytes(8, 0);
            Bytes pt = hex(r.get("PLAINTEXT"));
            Bytes ct = hex(r.get("CIPHERTEXT"));
            uint32_t rk[96];
            bool encrypt = r.section == "ENCRYPT";
            tdes_keySchedule(rk, key.data(), 24, encrypt ? 1 : -1);
            const Bytes& in = encrypt ? pt : ct;
            const Bytes& want = encrypt ? ct : pt;
            Bytes chain = iv;
            Bytes out(in.size());
            for (size_t i = 0; i < in.size(); i += 8) {
                uint8_t block[8];
                if (encrypt) {
                    for (int k = 0; k < 8; ++k) {
                        block[k] = in[i + k] ^ (ecb ? 0 : chain[k]);
                    }
                    tdes_cryptBlock(rk, block, &out[i]);
                    memcpy(chain.data(), &out[i], 8);
                } else {
                    tdes_cryptBlock(rk, &in[i], block);
                    for (int k = 0; k < 8; ++k) {
                        out[i + k] = block[k] ^ (ecb ? 0 : chain[k]);
                    }
                    memcpy(chain.data(), &in[i], 8);
                }
            }
            EXPECT_EQ(toHex(want), toHex(out));
            ++checked;
        }
    }
    EXPECT_GT(checked, 400);
}

TEST(quandril_block_AriaBlock, Rfc5794ExamplesAndRoundCounts) {
    struct Case {
        const char* key;
        int rounds;
        const char* ciphertext;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", 12, "d718fbd6ab644c739da95f3be6451778"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", 14, "26449c1805dbe7aa25a468ce263a9e79"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 16,
         "f92bd7c79fb72e2f2b8f80c1972d24fc"},
    };
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Bytes key = hex(c.key);
        uint32_t enc[68];
        uint32_t dec[68];
        int bits = int(key.size() * 8);
        ASSERT_EQ(c.rounds, aria_encryptKeySetup(key.data(), enc, bits));
        ASSERT_EQ(c.rounds, aria_decryptKeySetup(key.data(), dec, bits));
        uint8_t block[16];
        memcpy(block, plain.data(), 16);
        aria_crypt(block, c.rounds, enc, block);
        EXPECT_EQ(c.ciphertext, toHex(block, 16));
        aria_crypt(block, c.rounds, dec, block);
        EXPECT_EQ(toHex(plain), toHex(block, 16));
    }
}

TEST(quandril_block_AriaBlock, OtherKeyLengthsAreRefused) {
    uint8_t key[64] = {0};
    uint32_t rk[68];
    for (int bits : {0, 64, 160, 255, 512}) {
        EXPECT_EQ(0, aria_encryptKeySetup(key, rk, bits)) << bits;
        EXPECT_EQ(0, aria_decryptKeySetup(key, rk, bits)) << bits;
    }
}

TEST(quandril_block_AriaBlock, BotanVectors) {
    std::string path = vectorPath("botan/block/aria.vec");
    if (path.empty()) {
        QX_VECTORS_MISSING() << "botan/block/aria.vec";
    }
    int checked = 0;
    for (const auto& r : readRecords(path)) {
        SCOPED_TRACE("aria.vec line " + std::to_string(r.line));
        Bytes key = hex(r.get("Key"));
        Bytes in = hex(r.get("In"));
        uint32_t enc[68];
        uint32_t dec[68];
        int rounds = aria_encryptKeySetup(key.data(), enc, int(key.size() * 8));
        aria_decryptKeySetup(key.data(), dec, int(key.size() * 8));
        Bytes ct = eachBlock(in, 16, [&](const uint8_t* i, uint8_t* o) { aria_crypt(i, rounds, enc, o); });
        EXPECT_EQ(toHex(hex(r.get("Out"))), toHex(ct));
        Bytes back = eachBlock(ct, 16, [&](const uint8_t* i, uint8_t* o) { aria_crypt(i, rounds, dec, o); });
        EXPECT_EQ(toHex(in), toHex(back));
        ++checked;
    }
    EXPECT_GE(checked, 9);
}

} // namespace

namespace {

// Wycheproof ARIA-CBC with PKCS#5 padding, over the ARIA block function.
TEST(quandril_block_AriaBlock, WycheproofCbcPkcs5) {
    std::string path = vectorPath("wycheproof/aria_cbc_pkcs5_test.json");
    if (path.empty()) {
        QX_VECTORS_MISSING() << "wycheproof/aria_cbc_pkcs5_test.json";
    }
    int checked = 0;
    for (const auto& t : wycheproofTests(path)) {
        SCOPED_TRACE("tcId " + t.at("tcId"));
        Bytes key = hex(t.at("key"));
        Bytes iv = hex(t.at("iv"));
        Bytes msg = hex(t.at("msg"));
        Bytes ct = hex(t.at("ct"));
        uint32_t dec[68];
        int rounds = aria_decryptKeySetup(key.data(), dec, int(key.size() * 8));
        bool ok = !ct.empty() && ct.size() % 16 == 0;
        Bytes out(ct.size());
        Bytes chain = iv;
        for (size_t i = 0; ok && i < ct.size(); i += 16) {
            aria_crypt(&ct[i], rounds, dec, &out[i]);
            for (int k = 0; k < 16; ++k) {
                out[i + k] ^= chain[k];
            }
            memcpy(chain.data(), &ct[i], 16);
        }
        if (ok) {
            uint8_t d = out.back();
            ok = d >= 1 && d <= 16;
            for (size_t i = out.size() - (ok ? d : 0); ok && i < out.size(); ++i) {
                ok = out[i] == d;
            }
            if (ok) {
                out.resize(out.size() - d);
            }
        }
        if (t.at("result") == "valid") {
            EXPECT_TRUE(ok);
            EXPECT_EQ(toHex(msg), toHex(out));
        } else {
            EXPECT_FALSE(ok && toHex(out) == toHex(msg));
        }
        ++checked;
    }
    EXPECT_EQ(216, checked);
}

} // namespace
