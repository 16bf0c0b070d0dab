// The X9.31-style generator against an independent model, its container, the hex printers and
// the runtime stand-ins it draws on.
#include "platform/crt/CrtTime.h"
#include "platform/crt/Heap.h"
#include "platform/crt/Rand.h"
#include "platform/crt/Stdout.h"
#include "quandril/container/QuandrilContainer.h"
#include "quandril/random/OsSeed.h"
#include "quandril/random/X931.h"
#include "tests/quandril/block/support/CipherTestData.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

using namespace cipher_test;

namespace {

// AES-128 inverse cipher of one block under the build's generator key, by libcrypto.
void referenceDecrypt(const uint8_t in[16], uint8_t out[16]) {
    static const Bytes key = hex(QX_X931_KEY_HEX);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_DecryptUpdate(ctx, out, &n, in, 16);
    EVP_CIPHER_CTX_free(ctx);
}

void put32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// The generator written from its description, with the clock, time and rand values given.
Bytes model(uint8_t V[16], uint32_t bits, uint32_t now, uint32_t ticks, uint32_t rand1, uint32_t rand2) {
    uint8_t dt[16];
    put32le(dt, now);
    put32le(dt + 4, ticks);
    put32le(dt + 8, rand1);
    put32le(dt + 12, rand2);
    uint32_t n = (bits + 7) / 8;
    Bytes out(n, 0);
    uint8_t t[16];
    uint32_t blocks = n / 16 + (n % 16 ? 1 : 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t i[16], r[16];
        referenceDecrypt(dt, i);
        for (int k = 0; k < 16; ++k) {
            t[k] = i[k] ^ V[k];
        }
        referenceDecrypt(t, r);
        for (int k = 0; k < 16; ++k) {
            t[k] ^= r[k];
        }
        referenceDecrypt(t, V);
        memcpy(out.data() + 16 * b, r, std::min<uint32_t>(16, n - 16 * b));
    }
    for (int k = 0; k < 16; ++k) {
        V[k] ^= t[k];
    }
    return out;
}

class quandril_random_Pinned : public ::testing::Test {
protected:
    void SetUp() override {
        qd_pinTime(time_t(0x5F3A9C21));
        qd_pinClock(clock_t(123456));
    }
    void TearDown() override {
        qd_unpinTime();
        qd_unpinClock();
    }
};

TEST_F(quandril_random_Pinned, MatchesTheModelForShortWholeAndLongRequests) {
    for (uint32_t bits : {1u, 12u, 128u, 136u, 160u, 255u, 256u, 1000u, 4096u}) {
        SCOPED_TRACE(bits);
        uint8_t seed[16];
        for (int k = 0; k < 16; ++k) {
            seed[k] = uint8_t(k * 11 + bits);
        }
        uint8_t modelSeed[16];
        memcpy(modelSeed, seed, 16);
        qd_srand(777);
        uint32_t r1 = uint32_t(qd_rand());
        uint32_t r2 = uint32_t(qd_rand());
        qd_srand(777);
        Bytes out((bits + 7) / 8 + 4, 0xEE);
        EXPECT_EQ(0, x931_generate(seed, bits, out.data()));
        Bytes want = model(modelSeed, bits, 0x5F3A9C21, 123456, r1, r2);
        EXPECT_EQ(toHex(want), toHex(out.data(), want.size()));
        EXPECT_EQ(toHex(modelSeed, 16), toHex(seed, 16));
        // Nothing past ceil(bits/8) is written.
        EXPECT_EQ("eeeeeeee", toHex(out.data() + want.size(), 4));
        uint32_t after = uint32_t(qd_rand());
        qd_srand(777);
        qd_rand();
        qd_rand();
        EXPECT_EQ(uint32_t(qd_rand()), after);
    }
}

TEST_F(quandril_random_Pinned, DeterministicGivenItsInputsAndAlwaysMovesTheSeed) {
    uint8_t a[16] = {0};
    uint8_t b[16] = {0};
    uint8_t outA[20], outB[20];
    qd_srand(5);
    x931_generate(a, 160, outA);
    qd_srand(5);
    x931_generate(b, 160, outB);
    EXPECT_EQ(toHex(outA, 20), toHex(outB, 20));
    EXPECT_EQ(toHex(a, 16), toHex(b, 16));
    EXPECT_NE(std::string(32, '0'), toHex(a, 16));
    uint8_t before[16];
    memcpy(before, a, 16);
    x931_generate(a, 8, outA);
    EXPECT_NE(toHex(before, 16), toHex(a, 16));
    // The time changes what comes out.
    qd_pinTime(time_t(0x5F3A9C22));
    qd_srand(5);
    uint8_t c[16] = {0};
    x931_generate(c, 160, outB);
    qd_srand(5);
    uint8_t d[16] = {0};
    qd_pinTime(time_t(0x5F3A9C21));
    x931_generate(d, 160, outA);
    EXPECT_NE(toHex(outA, 20), toHex(outB, 20));
}

TEST_F(quandril_random_Pinned, ZeroBitsWritesNothingAndKeepsTheSeed) {
    uint8_t seed[16] = {9, 8, 7};
    uint8_t out[1] = {0x55};
    EXPECT_EQ(0, x931_generate(seed, 0, out));
    EXPECT_EQ(0x55, out[0]);
    EXPECT_EQ(9, seed[0]);
}

TEST_F(quandril_random_Pinned, RandomContainerSeedsRandFromTheTime) {
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_RANDOM);
    ASSERT_NE(nullptr, c);
    uint8_t seed[16];
    for (int k = 0; k < 16; ++k) {
        seed[k] = uint8_t(0xF0 - k);
    }
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->RNG_setSeed(c, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->RNG_setSeed(nullptr, seed));
    ASSERT_EQ(QD_OK, c->RNG_setSeed(c, seed));
    uint8_t inside[16];
    memcpy(inside, *c->contextBox, 16);
    EXPECT_EQ(toHex(seed, 16), toHex(inside, 16));

    // A null output is refused before anything moves.
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->RNG_generate(c, 128, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->RNG_generate(nullptr, 128, inside));
    EXPECT_EQ(0, memcmp(*c->contextBox, seed, 16));

    uint8_t out[32];
    ASSERT_EQ(QD_OK, c->RNG_generate(c, 256, out));
    uint8_t expectSeed[16];
    memcpy(expectSeed, seed, 16);
    uint8_t expected[32];
    qd_srand(0x5F3A9C21);
    x931_generate(expectSeed, 256, expected);
    EXPECT_EQ(toHex(expected, 32), toHex(out, 32));
    EXPECT_EQ(0, memcmp(*c->contextBox, expectSeed, 16));
    destroy_QuandrilContainer(c);

    // A fresh container starts from an all-zero seed, which is valid.
    c = create_QuandrilContainer(QD_ALG_RANDOM);
    EXPECT_EQ(QD_OK, c->RNG_generate(c, 12, out));
    destroy_QuandrilContainer(c);
}

TEST(quandril_random_HexPrinters, GroupFourBytesWithoutTrailingBlank) {
    const uint8_t bytes[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xab, 0xcd, 0xef,
                               0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xff};
    struct Case {
        uint32_t count;
        const char* text;
    };
    const Case cases[] = {{0, ""}, {1, "01"}, {4, "01020304"}, {5, "01020304 05"}, {8, "01020304 05abcdef"}};
    for (const Case& k : cases) {
        qd_beginStdoutCapture();
        printHex(bytes, k.count);
        EXPECT_EQ(k.text, qd_endStdoutCapture()) << k.count;
    }
    qd_beginStdoutCapture();
    printHex16(bytes);
    EXPECT_EQ("01020304 05abcdef 00102030 405060ff", qd_endStdoutCapture());
}

TEST(quandril_random_RuntimeRand, ClassicSequenceFromSeedOne) {
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    qd_srand(1);
    for (int v : expected) {
        EXPECT_EQ(v, qd_rand());
    }
    qd_srand(0);
    EXPECT_EQ(38, qd_rand());
    for (int i = 0; i < 1000; ++i) {
        int v = qd_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, QD_RAND_MAX);
    }
}

TEST(quandril_random_RuntimeClock, PinsHoldUntilReleased) {
    qd_pinTime(time_t(42));
    time_t stored = 0;
    EXPECT_EQ(time_t(42), qd_time(&stored));
    EXPECT_EQ(time_t(42), stored);
    qd_unpinTime();
    EXPECT_GT(qd_time(nullptr), time_t(1600000000));
    qd_pinClock(clock_t(7));
    EXPECT_EQ(clock_t(7), qd_clock());
    qd_unpinClock();
}

TEST(quandril_random_RuntimeHeap, FailureSwitchCountsFromNow) {
    qd_failAllocation(2);
    void* first = qd_malloc(8);
    void* second = qd_malloc(8);
    void* third = qd_malloc(8);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, second);
    EXPECT_NE(nullptr, third);
    qd_failAllocation(1, true);
    EXPECT_EQ(nullptr, qd_malloc(8));
    EXPECT_EQ(nullptr, qd_malloc(8));
    qd_failAllocation(0);
    void* fourth = qd_malloc(8);
    EXPECT_NE(nullptr, fourth);
    qd_free(first);
    qd_free(third);
    qd_free(fourth);
}

TEST(quandril_random_RuntimeStdout, CaptureCollectsFormattedText) {
    qd_beginStdoutCapture();
    qd_printf("a%db%s", 12, "cd");
    qd_printf("[%02x]\n", 0xA);
    EXPECT_EQ("a12bcd[0a]\n", qd_endStdoutCapture());
    EXPECT_EQ("", qd_endStdoutCapture());
}

int fixedSource(uint8_t* out, uint32_t length) {
    memset(out, 0x5A, length);
    return 0;
}

TEST(quandril_random_OsSeed, FillsFromTheSystemAndTakesATestSource) {
    uint8_t a[64] = {0};
    uint8_t b[64] = {0};
    ASSERT_EQ(QD_OK, qd_osRandom(a, sizeof a));
    ASSERT_EQ(QD_OK, qd_osRandom(b, sizeof b));
    EXPECT_NE(0, memcmp(a, b, sizeof a));
    EXPECT_EQ(QD_OK, qd_osRandom(nullptr, 0));
    qd_setOsRandomSource(fixedSource);
    ASSERT_EQ(QD_OK, qd_osRandom(a, 4));
    EXPECT_EQ("5a5a5a5a", toHex(a, 4));
    qd_setOsRandomSource(nullptr);
}

} // namespace
