#include "trisk/TriskApi.h"
#include "trisk/dispatch/TriskCipherOps.h"
#include "trisk/dispatch/TriskDigestSignOps.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskResult.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(TriskResultTextTest, EveryCodeHasItsFixedText) {
    struct Row {
        TRISK_RV code;
        const char* text;
    } rows[] = {
        {0, "Ok"},
        {5, "Function failed"},
        {6, "Function not supported"},
        {7, "Padding is invalid"},
        {8, "Algorithm is invalid"},
        {9, "Engine is invalid"},
        {10, "Symmetric mode is invalid"},
        {11, "Key size is invalid"},
        {12, "Mapping table is invalid"},
        {13, "KMM is invalid"},
        {14, "Key is invalid"},
        {144, "Operation is active"},
        {145, "Operation not initialized"},
        {177, "Too many open sessions"},
        {179, "Session handle is invalid"},
        {400, "Trisk not initialized"},
        {401, "Trisk already initialized"},
        {416, "Invalid parameter"},
        {1, "unknown"},
        {3, "unknown"},
        {178, "unknown"},
        {0xFFFFFFFF, "unknown"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(r.text, trisk_rvText(r.code)) << "code " << r.code;
}

// Every entry point that checks the flag answers 400 before C_Initialize and after C_Finalize.
void expectAllNotInitialized(const char* when) {
    uint8_t buf[64] = {};
    uint32_t n = 0;
    std::vector<std::pair<const char*, std::function<TRISK_RV()>>> calls = {
        {"C_Finalize", [] { return C_Finalize(); }},
        {"C_OpenSession", [&] { return C_OpenSession(&n); }},
        {"C_CloseSession", [] { return C_CloseSession(1); }},
        {"C_CloseAllSessions", [] { return C_CloseAllSessions(); }},
        {"C_SeedRandom", [&] { return C_SeedRandom(buf, 16); }},
        {"C_GenerateRandom", [&] { return C_GenerateRandom(buf, 16); }},
        {"C_ChangeCryptoMapping", [] { return C_ChangeCryptoMapping(1, 1, 0x10000, 0x2000, 0, 240, 2); }},
        {"C_ChangeEncryptType", [] { return C_ChangeEncryptType(1, 0); }},
        {"C_EncryptInit", [] { return C_EncryptInit(1, 7); }},
        {"C_Encrypt", [&] { return C_Encrypt(1, buf, 16, buf, &n); }},
        {"C_EncryptUpdate", [&] { return C_EncryptUpdate(1, buf, 16, buf, &n); }},
        {"C_EncryptFinal", [&] { return C_EncryptFinal(1, buf, 16, buf, &n); }},
        {"C_DecryptInit", [] { return C_DecryptInit(1, 7); }},
        {"C_Decrypt", [&] { return C_Decrypt(1, buf, 16, buf, &n); }},
        {"C_DecryptUpdate", [&] { return C_DecryptUpdate(1, buf, 16, buf, &n); }},
        {"C_DecryptFinal", [&] { return C_DecryptFinal(1, buf, 16, buf, &n); }},
        {"C_DigestInit", [] { return C_DigestInit(1); }},
        {"C_Digest", [&] { return C_Digest(1, buf, 16, buf, &n); }},
        {"C_DigestUpdate", [&] { return C_DigestUpdate(1, buf, 16); }},
        {"C_DigestUpdateEmpty", [] { return C_DigestUpdateEmpty(1); }},
        {"C_DigestFinal", [&] { return C_DigestFinal(1, buf, &n); }},
        {"C_SignInit", [] { return C_SignInit(1, 7); }},
        {"C_Sign", [&] { return C_Sign(1, buf, 16, buf, &n); }},
        {"C_SignUpdate", [&] { return C_SignUpdate(1, buf, 16); }},
        {"C_SignFinal", [&] { return C_SignFinal(1, buf, &n); }},
        {"C_VerifyInit", [] { return C_VerifyInit(1, 7); }},
        {"C_Verify", [&] { return C_Verify(1, buf, 16, buf, 16); }},
        {"C_VerifyUpdate", [&] { return C_VerifyUpdate(1, buf, 16); }},
        {"C_VerifyFinal", [&] { return C_VerifyFinal(1, buf, 16); }},
    };
    for (auto& c : calls)
        EXPECT_EQ(TRISK_NOT_INITIALIZED, c.second()) << c.first << " " << when;
    EXPECT_EQ(nullptr, trisk_findSession(1)) << when;
}

TEST(TriskLayerTest, EntryPointsBeforeInitializeAndAfterFinalizeAnswer400) {
    expectAllNotInitialized("before C_Initialize");
    ASSERT_EQ(TRISK_OK, C_Initialize());
    EXPECT_TRUE(trisk_isInitialized());
    EXPECT_NE(nullptr, trisk_keyStore());
    EXPECT_EQ(TRISK_ALREADY_INITIALIZED, C_Initialize());
    EXPECT_EQ(TRISK_OK, C_Finalize());
    EXPECT_EQ(nullptr, trisk_keyStore());
    expectAllNotInitialized("after C_Finalize");
}

TEST(TriskLayerTest, InitializeWithoutMemoryStaysUninitialised) {
    qd_failAllocation(1);
    EXPECT_EQ(TRISK_FUNCTION_FAILED, C_Initialize());
    qd_failAllocation(0);
    EXPECT_FALSE(trisk_isInitialized());
    EXPECT_EQ(TRISK_NOT_INITIALIZED, C_Finalize());
    ASSERT_EQ(TRISK_OK, C_Initialize());
    EXPECT_EQ(TRISK_OK, C_Finalize());
}

class TriskSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TRISK_OK, C_Initialize()); }
    void TearDown() override {
        qd_failAllocation(0);
        EXPECT_EQ(TRISK_OK, C_Finalize());
    }
    uint32_t open() {
        uint32_t id = 0;
        EXPECT_EQ(TRISK_OK, C_OpenSession(&id));
        return id;
    }
};

TEST_F(TriskSessionTest, IdsGrowByOneAndAreNeverHandedOutTwice) {
    EXPECT_EQ(1u, open());
    EXPECT_EQ(2u, open());
    EXPECT_EQ(TRISK_OK, C_CloseSession(1));
    EXPECT_EQ(3u, open());
    EXPECT_EQ(nullptr, trisk_findSession(1));
    EXPECT_NE(nullptr, trisk_findSession(2));
    EXPECT_NE(nullptr, trisk_findSession(3));
    EXPECT_EQ(2u, trisk_openSessionCount());
}

TEST_F(TriskSessionTest, CloseOfZeroUnknownAndTwice) {
    uint32_t id = open();
    EXPECT_EQ(TRISK_OK, C_CloseSession(0));
    EXPECT_EQ(1u, trisk_openSessionCount());
    EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_CloseSession(99));
    EXPECT_EQ(TRISK_OK, C_CloseSession(id));
    EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_CloseSession(id));
    EXPECT_EQ(0u, trisk_openSessionCount());
}

TEST_F(TriskSessionTest, ClosingInTheMiddleKeepsTheListWhole) {
    for (int i = 0; i < 5; ++i)
        open();
    EXPECT_EQ(TRISK_OK, C_CloseSession(3));
    EXPECT_EQ(TRISK_OK, C_CloseSession(5));
    EXPECT_EQ(TRISK_OK, C_CloseSession(1));
    EXPECT_EQ(6u, open());
    std::vector<uint32_t> left;
    for (uint32_t id = 1; id <= 6; ++id)
        if (trisk_findSession(id) != nullptr)
            left.push_back(id);
    EXPECT_EQ((std::vector<uint32_t>{2, 4, 6}), left);
    EXPECT_EQ(3u, trisk_openSessionCount());
}

TEST_F(TriskSessionTest, HundredAndOneSessionsThenTooMany) {
    for (uint32_t i = 1; i <= 101; ++i)
        ASSERT_EQ(i, open());
    uint32_t id = 0;
    EXPECT_EQ(TRISK_TOO_MANY_SESSIONS, C_OpenSession(&id));
    EXPECT_STREQ("Too many open sessions", trisk_rvText(C_OpenSession(&id)));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(101u, trisk_openSessionCount());
    EXPECT_EQ(TRISK_OK, C_CloseSession(50));
    EXPECT_EQ(102u, open());
}

TEST_F(TriskSessionTest, NewSessionRunsWithTheDefaultWords) {
    TRISK_SESSION* s = trisk_findSession(open());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0x010120C2u, s->words.cipherWord);
    EXPECT_EQ(0x03060112u, s->words.asymmetricWord);
    EXPECT_EQ(0x000B0002u, s->words.digestWord);
    EXPECT_EQ(0x03060112u, s->words.signWord);
    EXPECT_EQ(0x03060112u, s->words.verifyWord);
    EXPECT_EQ(0, s->words.encryptType);
    EXPECT_EQ(TRISK_STATE_NONE, s->state);
    EXPECT_EQ(nullptr, s->holder->container);
    EXPECT_NE(nullptr, s->dispatch.cipherInit);
    EXPECT_NE(nullptr, s->dispatch.verifyFinal);
}

TEST_F(TriskSessionTest, AllocationFailureInOpenReleasesEverythingAndKeepsCountAndNextId) {
    open();
    // The record, the parameters, the holder and the node.
    for (unsigned nth = 1; nth <= 4; ++nth) {
        uint32_t id = 0;
        qd_failAllocation(nth);
        EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_OpenSession(&id)) << "allocation " << nth;
        qd_failAllocation(0);
        EXPECT_EQ(0u, id) << "allocation " << nth;
        EXPECT_EQ(1u, trisk_openSessionCount()) << "allocation " << nth;
    }
    EXPECT_EQ(2u, open());
}

TEST_F(TriskSessionTest, CloseAllEmptiesTheListAndIdsGoOn) {
    for (int i = 0; i < 3; ++i)
        open();
    EXPECT_EQ(TRISK_OK, C_CloseAllSessions());
    EXPECT_EQ(0u, trisk_openSessionCount());
    EXPECT_EQ(nullptr, trisk_findSession(2));
    EXPECT_EQ(4u, open());
}

TEST_F(TriskSessionTest, SessionsLeftOpenAreGoneAfterTheNextInitialize) {
    for (int i = 0; i < 3; ++i)
        open();
    ASSERT_EQ(TRISK_OK, C_Finalize());
    ASSERT_EQ(TRISK_OK, C_Initialize());
    EXPECT_EQ(0u, trisk_openSessionCount());
    EXPECT_EQ(nullptr, trisk_findSession(1));
    EXPECT_EQ(1u, open());
}

TEST_F(TriskSessionTest, NullOutPointerOfOpenIsRefused) {
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_OpenSession(nullptr));
    EXPECT_EQ(0u, trisk_openSessionCount());
    EXPECT_EQ(1u, open());
}

TEST_F(TriskSessionTest, SeedAndGenerateRandomArguments) {
    uint8_t seed[17] = {1, 2, 3};
    EXPECT_EQ(TRISK_FUNCTION_FAILED, C_SeedRandom(seed, 17));
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_SeedRandom(seed, 0));
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_SeedRandom(nullptr, 4));
    EXPECT_EQ(TRISK_OK, C_SeedRandom(seed, 16));
    uint8_t a[40] = {}, b[40] = {};
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_GenerateRandom(nullptr, 4));
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_GenerateRandom(a, 0));
    EXPECT_EQ(TRISK_OK, C_GenerateRandom(a, 33));
    EXPECT_EQ(TRISK_OK, C_GenerateRandom(b, 33));
    // The seed advances: two draws differ, and nothing beyond the asked length is written.
    EXPECT_NE(std::string(a, a + 33), std::string(b, b + 33));
    EXPECT_EQ(std::string(7, '\0'), std::string(a + 33, a + 40));
}

} // namespace
