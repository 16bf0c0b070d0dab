#include "trisk/TriskApi.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include <gtest/gtest.h>

namespace {

TEST(MappingFieldTest, EachFieldIsTheWordMaskedInPlace) {
    // Distinct words so a wrong pick shows: cipher, asymmetric, digest, sign, verify.
    const uint32_t words[5] = {0xF1A2B3C4, 0x03060112, 0x000B0002, 0x0E0955D7, 0x0C08A2E9};
    struct Row {
        uint32_t wordNumber;
        uint32_t wordIndex;
    } picks[] = {{1, 2}, {2, 0}, {3, 1}, {4, 3}, {5, 4}};
    const uint32_t masks[5] = {0x0000000F, 0x00000FF0, 0x0000F000, 0x00FF0000, 0x0F000000};
    for (const Row& p : picks) {
        for (uint32_t field = 0; field < 5; ++field) {
            EXPECT_EQ(
                words[p.wordIndex] & masks[field],
                mapping_getField(words[0], words[1], words[2], words[3], words[4], 1, field, p.wordNumber))
                << "word " << p.wordNumber << " field " << field;
        }
    }
    EXPECT_EQ(0u, mapping_getField(words[0], words[1], words[2], words[3], words[4], 0, 5, 2));
    EXPECT_EQ(0u, mapping_getField(words[0], words[1], words[2], words[3], words[4], 0, 0, 0));
    EXPECT_EQ(0u, mapping_getField(words[0], words[1], words[2], words[3], words[4], 0, 3, 6));
}

TEST(MappingValidateTest, ChecksInTheirOrderWithTheirCodes) {
    struct Row {
        const char* id;
        uint32_t type, algorithm, mode, padding, code, engine;
        TRISK_RV expected;
    } rows[] = {
        {"AES CBC PKCS 256", 1, 0x10000, 0x2000, 0x2000000, 240, 2, 0},
        {"AES 128 none", 1, 0x10000, 0x1000, 0x1000000, 192, 2, 0},
        {"AES default padding", 1, 0x10000, 0x5000, 0, 224, 2, 0},
        {"AES code 208 core", 1, 0x10000, 0x2000, 0, 208, 2, 11},
        {"AES code 208 engine 0", 1, 0x10000, 0x2000, 0, 208, 0, 0},
        {"AES code 176 engine 0", 1, 0x10000, 0x2000, 0, 176, 0, 11},
        {"ARIA engine 3", 1, 0x20000, 0x1000, 0, 208, 3, 0},
        // 200 reaches into the engine field: the stored word would read engine 11.
        {"ARIA code 200", 1, 0x20000, 0x1000, 0, 200, 3, 11},
        {"ARIA engine 2", 1, 0x20000, 0x1000, 0, 192, 2, 8},
        {"AES engine 3", 1, 0x10000, 0x1000, 0, 192, 3, 8},
        {"engine 1", 1, 0x10000, 0x1000, 0, 192, 1, 8},
        {"RSA engine 1", 0, 0x60000, 0, 0x3000000, 272, 1, 8},
        {"DES 64", 1, 0x30000, 0x2000, 0, 64, 2, 0},
        {"DES 192", 1, 0x30000, 0x2000, 0, 192, 2, 11},
        {"TDES 224", 1, 0x40000, 0x2000, 0, 224, 2, 0},
        {"TDES 240", 1, 0x40000, 0x2000, 0, 240, 2, 11},
        {"RC4 16", 1, 0x50000, 0x1000, 0, 16, 2, 0},
        {"RC4 192", 1, 0x50000, 0x1000, 0, 192, 2, 0},
        {"RC4 208", 1, 0x50000, 0x1000, 0, 208, 2, 11},
        {"cipher mode 0x6000", 1, 0x10000, 0x6000, 0, 192, 2, 10},
        {"cipher mode 0", 1, 0x10000, 0, 0, 192, 2, 10},
        {"asymmetric mode 0x6000", 0, 0x90000, 0x6000, 0, 208, 2, 0},
        {"cipher RSA", 1, 0x60000, 0x2000, 0, 272, 2, 8},
        {"cipher algorithm 0", 1, 0, 0x2000, 0, 192, 2, 8},
        {"cipher PKCS is the highest padding", 1, 0x10000, 0x2000, 0x3000000, 192, 2, 7},
        {"digest SHA-1", 2, 0xB0000, 0, 0, 0, 2, 0},
        {"digest MD5 any parts", 2, 0xA0000, 0x7000, 0x5000000, 0x330, 2, 0},
        {"digest AES", 2, 0x10000, 0, 0, 0, 2, 8},
        {"ECDH 208", 0, 0x90000, 0, 0, 208, 2, 0},
        {"ECDH 192", 0, 0x90000, 0, 0, 192, 2, 11},
        {"EC sign", 3, 0x80000, 0, 0x2000000, 208, 2, 0},
        {"RSA verify OAEP", 4, 0x60000, 0, 0x3000000, 288, 2, 0},
        {"RSA raw", 0, 0x60000, 0, 0x1000000, 256, 2, 0},
        {"RSA PKCS", 0, 0x60000, 0, 0x2000000, 272, 2, 7},
        {"RSA padding 0", 0, 0x60000, 0, 0, 272, 2, 7},
        {"RSA 208", 0, 0x60000, 0, 0x3000000, 208, 2, 11},
        {"asymmetric SHA-1", 0, 0xB0000, 0, 0, 0, 2, 8},
        {"asymmetric AES", 3, 0x10000, 0, 0, 192, 2, 8},
        {"type 5", 5, 0x10000, 0x2000, 0, 192, 2, 12},
        {"type 5 engine 1", 5, 0x10000, 0x2000, 0, 192, 1, 8},
        {"type -1", 0xFFFFFFFF, 0x90000, 0, 0, 208, 2, 12},
        // A part with bits beyond its field would change another field of the sum.
        {"engine beyond its field", 1, 0x10000, 0x2000, 0, 192, 0x12, 8},
        {"key size beyond its field", 1, 0x10000, 0x2000, 0, 192 + 0x1000, 0, 11},
        {"digest key size beyond its field", 2, 0xB0000, 0, 0, 0x1000, 2, 11},
        {"mode beyond its field", 0, 0x90000, 0x12000, 0, 208, 2, 10},
        {"mode below its field", 2, 0xB0000, 0x0100, 0, 0, 2, 10},
        {"algorithm beyond its field", 2, 0x10B0000, 0, 0, 0, 2, 8},
        {"negative algorithm", 1, 0x80010000, 0x2000, 0, 192, 2, 8},
        {"cipher padding below its field", 1, 0x10000, 0x2000, 0x1, 192, 2, 7},
        {"negative cipher padding", 1, 0x10000, 0x2000, 0x80000000, 192, 2, 7},
        {"RSA padding beyond its field", 0, 0x60000, 0, 0x13000000, 272, 2, 7},
        {"EC padding beyond its field", 3, 0x80000, 0, 0x10000000, 208, 2, 7},
        {"digest padding beyond its field", 2, 0xB0000, 0, 0x10000000, 0, 2, 7},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, mapping_validate(r.padding, r.type, r.algorithm, r.mode, r.code, r.engine))
            << r.id;
}

TEST(MappingKeySizeTest, BitsOfEveryCodeAndTheInverse) {
    const uint32_t table[][2] = {{16, 40},   {32, 48},   {48, 56},   {64, 64},   {80, 72},    {96, 80},
                                 {112, 88},  {128, 96},  {144, 104}, {160, 112}, {176, 120},  {192, 128},
                                 {208, 160}, {224, 192}, {240, 256}, {256, 512}, {272, 1024}, {288, 2048}};
    for (const auto& row : table) {
        EXPECT_EQ(row[1], keySizeBits(row[0])) << "code " << row[0];
        EXPECT_EQ(row[0], keySizeCodeOfBits(row[1])) << "bits " << row[1];
    }
    for (uint32_t code : {0u, 8u, 200u, 304u, 0xFFFFFFF0u})
        EXPECT_EQ(0u, keySizeBits(code)) << "code " << code;
    for (uint32_t bits : {0u, 129u, 136u, 4096u})
        EXPECT_EQ(0u, keySizeCodeOfBits(bits)) << "bits " << bits;
    EXPECT_EQ(709u, curveOfKeySizeCode(208));
    EXPECT_EQ(0u, curveOfKeySizeCode(192));
}

class ChangeMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TRISK_OK, C_Initialize());
        ASSERT_EQ(TRISK_OK, C_OpenSession(&id));
    }
    void TearDown() override { EXPECT_EQ(TRISK_OK, C_Finalize()); }
    TRISK_SESSION_WORDS& words() { return trisk_findSession(id)->words; }
    uint32_t id = 0;
};

TEST_F(ChangeMappingTest, StoresTheSumIntoTheWordOfItsType) {
    EXPECT_EQ(TRISK_OK, C_ChangeCryptoMapping(id, 1, 0x10000, 0x2000, 0x2000000, 240, 2));
    EXPECT_EQ(0x020120F2u, words().cipherWord);
    EXPECT_EQ(TRISK_OK, C_ChangeCryptoMapping(id, 0, 0x90000, 0, 0, 208, 2));
    EXPECT_EQ(0x000900D2u, words().asymmetricWord);
    EXPECT_EQ(TRISK_OK, C_ChangeCryptoMapping(id, 2, 0xA0000, 0, 0, 0, 2));
    EXPECT_EQ(0x000A0002u, words().digestWord);
    EXPECT_EQ(TRISK_OK, C_ChangeCryptoMapping(id, 3, 0x80000, 0, 0, 208, 2));
    EXPECT_EQ(0x000800D2u, words().signWord);
    EXPECT_EQ(TRISK_OK, C_ChangeCryptoMapping(id, 4, 0x60000, 0, 0x1000000, 288, 2));
    EXPECT_EQ(0x01060122u, words().verifyWord);
}

TEST_F(ChangeMappingTest, RefusalChangesNothingAndValidationComesBeforeTheLookup) {
    EXPECT_EQ(TRISK_KEY_SIZE_INVALID, C_ChangeCryptoMapping(id, 1, 0x10000, 0x2000, 0, 208, 2));
    EXPECT_EQ(TRISK_ALGORITHM_INVALID, C_ChangeCryptoMapping(id, 1, 0x10000, 0x2000, 0, 192, 0x12));
    EXPECT_EQ(0x010120C2u, words().cipherWord);
    EXPECT_EQ(TRISK_KEY_SIZE_INVALID, C_ChangeCryptoMapping(77, 1, 0x10000, 0x2000, 0, 208, 2));
    EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_ChangeCryptoMapping(77, 1, 0x10000, 0x2000, 0, 240, 2));
}

TEST_F(ChangeMappingTest, EncryptTypeRange) {
    for (int32_t t : {0, 1, 2}) {
        EXPECT_EQ(TRISK_OK, C_ChangeEncryptType(id, t)) << t;
        EXPECT_EQ(t, words().encryptType);
    }
    for (int32_t t : {3, -1}) {
        EXPECT_EQ(TRISK_INVALID_PARAMETER, C_ChangeEncryptType(id, t)) << t;
        EXPECT_EQ(2, words().encryptType);
    }
    EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_ChangeEncryptType(id + 1, 0));
}

} // namespace
