#include "trisk/TriskApi.h"
#include "trisk/keys/KeyPairGen.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Stdout.h"
#include "quandril/ec/EcCurveTable.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class KeyPairGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(C_Initialize(), TRISK_OK);
        ASSERT_EQ(C_OpenSession(&s), TRISK_OK);
    }
    void TearDown() override { C_Finalize(); }
    TRISK_SESSION* session() { return trisk_findSession(s); }
    uint32_t s = 0;
};

TEST_F(KeyPairGenTest, RsaRefusals) {
    TRISK_RSA_KEY record;
    memset(&record, 0, sizeof(record));
    const struct {
        const char* name;
        uint32_t word, bits;
        TRISK_RV expected;
    } rows[] = {
        {"1536 bits", 0x03060112, 1536, TRISK_ENGINE_INVALID},
        {"PKCS padding", 0x02060112, 1024, TRISK_PADDING_INVALID},
        {"padding 0", 0x00060112, 1024, TRISK_PADDING_INVALID},
        {"engine 3", 0x03060113, 1024, TRISK_ENGINE_INVALID},
    };
    for (const auto& r : rows) {
        session()->words.asymmetricWord = r.word;
        EXPECT_EQ(generate_RSA_keypair(s, &record, r.bits), r.expected) << r.name;
    }
    qd_beginStdoutCapture();
    EXPECT_EQ(generate_RSA_keypair(s + 5, &record, 1024), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(qd_endStdoutCapture(), "Session ID is invalid.\n");
}

TEST_F(KeyPairGenTest, Rsa2048HasThreeLengthsOf256) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a 2048-bit key search takes too long under the sanitizers; the plain build runs it";
#endif
    TRISK_RSA_KEY record;
    memset(&record, 0, sizeof(record));
    session()->words.asymmetricWord = 0x01060122; // raw RSA, 2048 bits
    ASSERT_EQ(generate_RSA_keypair(s, &record, 2048), TRISK_OK);
    EXPECT_EQ(record.n.length, 256u);
    EXPECT_EQ(record.e.length, 256u);
    EXPECT_EQ(record.d.length, 256u);
    EXPECT_EQ(record.further[0].length, 0u);
}

TEST_F(KeyPairGenTest, EcdhAndEcRefusalsPrintTheirLines) {
    TRISK_EC_KEY record;
    const struct {
        const char* name;
        bool ecdh;
        uint32_t ecId;
        bool nullRecord;
        uint32_t signWord;
        const char* printed;
    } rows[] = {
        {"ECDH id 409", true, EC_ID_P192, false, 0x03060112, "Quandril can't support this EC ID"},
        {"ECDH id 0, null record", true, 0, true, 0x03060112, "EC_ID is invalid.\n"},
        {"ECDH null record", true, 709, true, 0x03060112, "Key buffer to store is NULL.\n"},
        {"ECDH engine 3", true, 709, false, 0x03060113,
         "This engine is not supported in generate_ECDH_keypair function.\n"},
        {"EC id 0", false, 0, false, 0x03060112, "EC_ID is invalid.\n"},
        {"EC engine 0", false, 709, false, 0x03060110,
         "This engine is not supported in generate_EC_keypair function.\n"},
        {"EC id 409", false, EC_ID_P192, false, 0x03060112, ""},
    };
    for (const auto& r : rows) {
        session()->words.signWord = r.signWord;
        qd_beginStdoutCapture();
        TRISK_EC_KEY* out = r.nullRecord ? nullptr : &record;
        const TRISK_RV rv =
            r.ecdh ? generate_ECDH_keypair(s, r.ecId, out) : generate_EC_keypair(s, r.ecId, out);
        EXPECT_EQ(rv, TRISK_INVALID_PARAMETER) << r.name;
        EXPECT_EQ(qd_endStdoutCapture(), r.printed) << r.name;
    }
    session()->words.signWord = 0x03060112;
    qd_beginStdoutCapture();
    EXPECT_EQ(generate_ECDH_keypair(s + 3, 709, &record), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(qd_endStdoutCapture(), "Session ID is invalid.\n");
}

TEST_F(KeyPairGenTest, EcdhAndEcPairsAreWorkingKeysOnTheCurve) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp160r1);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* order = BN_new();
    EC_GROUP_get_order(group, order, ctx);
    uint8_t previous[20] = {0};
    for (int i = 0; i < 4; ++i) {
        TRISK_EC_KEY record;
        memset(&record, 0, sizeof(record));
        const bool ecdh = i % 2 == 0;
        ASSERT_EQ(ecdh ? generate_ECDH_keypair(s, 709, &record) : generate_EC_keypair(s, 709, &record),
                  TRISK_OK);
        EXPECT_EQ(record.d.length, 20u);
        EXPECT_EQ(record.x.length, 20u);
        EXPECT_EQ(record.y.length, 20u);
        EXPECT_NE(0, memcmp(previous, record.d.value, 20)) << i;
        memcpy(previous, record.d.value, 20);
        BIGNUM* d = BN_bin2bn(record.d.value, 20, nullptr);
        EXPECT_FALSE(BN_is_zero(d));
        EXPECT_LT(BN_cmp(d, order), 0);
        EC_POINT* q = EC_POINT_new(group);
        ASSERT_EQ(EC_POINT_mul(group, q, d, nullptr, nullptr, ctx), 1);
        BIGNUM* x = BN_new();
        BIGNUM* y = BN_new();
        EC_POINT_get_affine_coordinates(group, q, x, y, ctx);
        uint8_t bx[20], by[20];
        BN_bn2binpad(x, bx, 20);
        BN_bn2binpad(y, by, 20);
        EXPECT_EQ(0, memcmp(bx, record.x.value, 20)) << i;
        EXPECT_EQ(0, memcmp(by, record.y.value, 20)) << i;
        BN_free(x);
        BN_free(y);
        BN_free(d);
        EC_POINT_free(q);
    }
    BN_free(order);
    BN_CTX_free(ctx);
    EC_GROUP_free(group);
}

TEST_F(KeyPairGenTest, SharedSecretRefusalsAndItsTwentyBytes) {
    TRISK_EC_KEY a, b;
    ASSERT_EQ(generate_ECDH_keypair(s, 709, &a), TRISK_OK);
    ASSERT_EQ(generate_ECDH_keypair(s, 709, &b), TRISK_OK);
    uint8_t peer[40];
    memcpy(peer, b.x.value, 20);
    memcpy(peer + 20, b.y.value, 20);
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_ECDH);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(trisk_setCurve(c, 709), TRISK_OK);
    EXPECT_EQ(trisk_setCurve(c, 4242), TRISK_INVALID_PARAMETER);
    uint8_t out[32];
    const struct {
        const char* name;
        uint32_t engine;
        QuandrilContainer* c;
        const uint8_t* peer;
        const uint8_t* own;
        uint8_t* out;
        uint32_t size;
        const char* printed;
    } rows[] = {
        {"no container", 2, nullptr, peer, a.d.value, out, 32, "Input key is NULL.\n"},
        {"no peer", 2, c, nullptr, a.d.value, out, 32, "Input key is NULL.\n"},
        {"no output", 2, c, peer, a.d.value, nullptr, 32,
         "Out buffer to store authentication key is NULL.\n"},
        {"engine 3", 3, c, peer, a.d.value, out, 32, "This engine is not supported.\n"},
        {"19 bytes", 2, c, peer, a.d.value, out, 19,
         "Out buffer size must be bigger than 20(bytes) or same in Quandril.\n"},
        {"no own key", 2, c, peer, nullptr, out, 32, "Generated random number is NULL.\n"},
    };
    for (const auto& r : rows) {
        qd_beginStdoutCapture();
        EXPECT_EQ(Velm_generateDHKey(r.engine, r.c, r.peer, r.own, r.out, r.size), TRISK_INVALID_PARAMETER)
            << r.name;
        EXPECT_EQ(qd_endStdoutCapture(), r.printed) << r.name;
    }
    memset(out, 0xab, sizeof(out));
    ASSERT_EQ(Velm_generateDHKey(2, c, peer, a.d.value, out, 32), TRISK_OK);
    for (int i = 20; i < 32; ++i)
        EXPECT_EQ(out[i], 0xab) << i;
    uint8_t offCurve[40];
    memcpy(offCurve, peer, 40);
    offCurve[39] ^= 1;
    qd_beginStdoutCapture();
    EXPECT_EQ(Velm_generateDHKey(2, c, offCurve, a.d.value, out, 32), TRISK_FUNCTION_FAILED);
    EXPECT_EQ(qd_endStdoutCapture(), "Velm_generateDHKey is failed.\n");
    destroy_QuandrilContainer(c);
}

TEST_F(KeyPairGenTest, RandomBitsAdvanceTheSeed) {
    uint8_t seed[16], first[17], second[17];
    memcpy(seed, trisk_keyGeneratorSeed(), 16);
    memset(first, 0x77, sizeof(first));
    ASSERT_EQ(generate_random_bits(s, 128, first), TRISK_OK);
    EXPECT_EQ(first[16], 0x77); // exactly 16 bytes
    EXPECT_NE(0, memcmp(seed, trisk_keyGeneratorSeed(), 16));
    ASSERT_EQ(generate_random_bits(s, 128, second), TRISK_OK);
    EXPECT_NE(0, memcmp(first, second, 16));
    // Another engine writes nothing, and says so.
    session()->words.cipherWord = 0x010120C0;
    memset(second, 0x55, sizeof(second));
    EXPECT_EQ(generate_random_bits(s, 128, second), TRISK_ENGINE_INVALID);
    EXPECT_EQ(second[0], 0x55);
    qd_beginStdoutCapture();
    EXPECT_EQ(generate_random_bits(s + 1, 128, second), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(qd_endStdoutCapture(), "Session ID is invalid.\n");
}

} // namespace
