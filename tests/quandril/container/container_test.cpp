// The container table: which ids make containers, which slots each fills, and allocation failures.
#include "platform/crt/Heap.h"
#include "platform/crt/Stdout.h"
#include "quandril/container/QuandrilContainer.h"
#include "quandril/container/SecretWipe.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Slot indices in the container's table, in declaration order.
enum Slot {
    RNG_setSeed,
    RNG_generate,
    HASH_init,
    HASH_update,
    HASH_final,
    HASH_digest,
    MAC_init,
    MAC_update,
    MAC_final,
    MAC_compute,
    DH_genKeypair,
    DH_computeSecret,
    CIPHER_init,
    CIPHER_update,
    CIPHER_final,
    CIPHER_encryptBlock,
    CIPHER_decryptBlock,
    ASYM_encrypt,
    ASYM_decrypt,
    SIG_sign,
    SIG_verify,
    DSA_genParams,
    DSA_setParams,
    DSA_genKeypair,
    DSA_setKey,
    RSA_genKeypair,
    RSA_genKeypairWithE,
    RSA_setKey,
    EC_setCurve,
    EC_genKeypair,
    EC_setKey,
    SlotCount
};

static_assert(sizeof(QuandrilContainer) == sizeof(void*) * (2 + SlotCount), "31 slots after id and box");

const void* slotOf(const QuandrilContainer* c, int slot) {
    const void* const* table = reinterpret_cast<const void* const*>(&c->RNG_setSeed);
    return table[slot];
}

// The slots each id may fill; everything else must stay null.
std::set<int> allowedSlots(QuandrilAlgorithmId id) {
    if (id == 1011) {
        return {RNG_setSeed, RNG_generate};
    }
    if (id >= 1021 && id <= 1025) {
        return {HASH_init, HASH_update, HASH_final, HASH_digest};
    }
    if (id >= 1031 && id <= 1036) {
        return {MAC_init, MAC_update, MAC_final, MAC_compute};
    }
    if (id == 1045 || id == 1046) {
        return {CIPHER_init, CIPHER_update};
    }
    if ((id >= 1041 && id <= 1043) || id == 1047 || id == 1048) {
        return {CIPHER_init, CIPHER_update, CIPHER_final, CIPHER_encryptBlock, CIPHER_decryptBlock};
    }
    if (id == 1051 || (id >= 1054 && id <= 1057)) {
        return {ASYM_encrypt,   ASYM_decrypt,        SIG_sign,  SIG_verify,
                RSA_genKeypair, RSA_genKeypairWithE, RSA_setKey};
    }
    if (id == 1061) {
        return {SIG_sign, SIG_verify, DSA_genParams, DSA_setParams, DSA_genKeypair, DSA_setKey};
    }
    if (id == 1062) {
        return {SIG_sign, SIG_verify, EC_setCurve, EC_genKeypair, EC_setKey};
    }
    return {DH_genKeypair, DH_computeSecret, EC_setCurve, EC_genKeypair, EC_setKey};
}

const std::set<QuandrilAlgorithmId> idsWithContainer = {1011, 1021, 1022, 1023, 1024, 1025, 1031, 1032, 1033,
                                                        1034, 1035, 1036, 1041, 1042, 1043, 1045, 1046, 1047,
                                                        1048, 1051, 1054, 1055, 1056, 1057, 1061, 1062, 1072};

// Families of this subsystem built here; the others may still be placeholders without slots.
const std::set<QuandrilAlgorithmId> fullyBuiltHere = {1011, 1041, 1042, 1043, 1047, 1048};

TEST(quandril_container_ContainerTable, EveryIdFromBelowToAboveTheRange) {
    for (QuandrilAlgorithmId id = 1000; id <= 1080; ++id) {
        SCOPED_TRACE(id);
        qd_beginStdoutCapture();
        QuandrilContainer* c = create_QuandrilContainer(id);
        EXPECT_EQ("", qd_endStdoutCapture());
        if (idsWithContainer.count(id) == 0) {
            EXPECT_EQ(nullptr, c);
            continue;
        }
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(id, c->algorithmId);
        ASSERT_NE(nullptr, c->contextBox);
        std::set<int> allowed = allowedSlots(id);
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (allowed.count(slot) == 0) {
                EXPECT_EQ(nullptr, slotOf(c, slot)) << "slot " << slot;
            } else if (fullyBuiltHere.count(id) != 0) {
                EXPECT_NE(nullptr, slotOf(c, slot)) << "slot " << slot;
            }
        }
        if (fullyBuiltHere.count(id) != 0) {
            EXPECT_NE(nullptr, *c->contextBox);
        }
        destroy_QuandrilContainer(c);
    }
    for (QuandrilAlgorithmId id : {0u, 1u, 1010u, 1073u, 0xFFFFFFFFu}) {
        EXPECT_EQ(nullptr, create_QuandrilContainer(id)) << id;
    }
}

TEST(quandril_container_ContainerTable, AesIdsShareTheStreamingSlotsAndDifferInTheRawOnes) {
    QuandrilContainer* a = create_QuandrilContainer(QD_ALG_AES128);
    QuandrilContainer* b = create_QuandrilContainer(QD_ALG_AES192);
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_AES256);
    EXPECT_EQ(a->CIPHER_init, b->CIPHER_init);
    EXPECT_EQ(a->CIPHER_update, c->CIPHER_update);
    EXPECT_EQ(b->CIPHER_final, c->CIPHER_final);
    EXPECT_NE(a->CIPHER_encryptBlock, b->CIPHER_encryptBlock);
    EXPECT_NE(b->CIPHER_decryptBlock, c->CIPHER_decryptBlock);
    destroy_QuandrilContainer(a);
    destroy_QuandrilContainer(b);
    destroy_QuandrilContainer(c);

    QuandrilContainer* r1 = create_QuandrilContainer(QD_ALG_RSA);
    QuandrilContainer* r2 = create_QuandrilContainer(QD_ALG_RSA1024);
    for (int slot = 0; slot < SlotCount; ++slot) {
        EXPECT_EQ(slotOf(r1, slot), slotOf(r2, slot)) << "slot " << slot;
    }
    destroy_QuandrilContainer(r1);
    destroy_QuandrilContainer(r2);
}

TEST(quandril_container_ContainerTable, DestroyIgnoresNullAndReleasesAReleasedId) {
    destroy_QuandrilContainer(nullptr);
    // A record whose id is 0 is released on its own.
    QuandrilContainer* bare = static_cast<QuandrilContainer*>(QDMalloc(sizeof(QuandrilContainer)));
    ASSERT_NE(nullptr, bare);
    destroy_QuandrilContainer(bare);
}

class quandril_container_AllocationFailure : public ::testing::Test {
protected:
    void TearDown() override { qd_failAllocation(0); }
};

TEST_F(quandril_container_AllocationFailure, ContainerRecordPrintsAndReturnsNull) {
    qd_failAllocation(1);
    qd_beginStdoutCapture();
    EXPECT_EQ(nullptr, create_QuandrilContainer(QD_ALG_AES256));
    EXPECT_EQ("[Trisk] create_QuandrilContainer : QDMalloc(crt) fail.\n", qd_endStdoutCapture());
}

TEST_F(quandril_container_AllocationFailure, ContextBoxPrintsReleasesTheRecordAndReturnsNull) {
    qd_failAllocation(2);
    qd_beginStdoutCapture();
    EXPECT_EQ(nullptr, create_QuandrilContainer(QD_ALG_DES));
    EXPECT_EQ("[Trisk] create_QuandrilContainer : QDMalloc(crt->ctx) fail.\n", qd_endStdoutCapture());
}

TEST_F(quandril_container_AllocationFailure, ContextGivesAContainerWhoseSlotsAnswerNullArgument) {
    const uint8_t key[32] = {0};
    for (QuandrilAlgorithmId id : {1041u, 1042u, 1043u, 1047u, 1048u}) {
        SCOPED_TRACE(id);
        qd_failAllocation(3);
        qd_beginStdoutCapture();
        QuandrilContainer* c = create_QuandrilContainer(id);
        EXPECT_EQ("", qd_endStdoutCapture());
        qd_failAllocation(0);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(nullptr, *c->contextBox);
        uint32_t keyLength = id == 1042 ? 8 : id == 1043 ? 16 : id == 1041 ? 16 : id == 1047 ? 24 : 32;
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_init(c, 1111, 0, key, keyLength, nullptr));
        uint8_t block[16] = {0};
        uint32_t got = 0;
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(c, block, 16, block, &got));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_final(c, block, 16, block, &got));
        // The raw-key slots need no context.
        EXPECT_EQ(QD_OK, c->CIPHER_encryptBlock(block, block, key));
        destroy_QuandrilContainer(c);
    }
    qd_failAllocation(3);
    QuandrilContainer* r = create_QuandrilContainer(QD_ALG_RANDOM);
    qd_failAllocation(0);
    ASSERT_NE(nullptr, r);
    uint8_t seed[16] = {0};
    uint8_t out[16];
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, r->RNG_setSeed(r, seed));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, r->RNG_generate(r, 128, out));
    destroy_QuandrilContainer(r);
}

TEST(quandril_container_ContainerMemory, QDMallocFillsWithZeroAndWipeUsesCC) {
    unsigned char* block = static_cast<unsigned char*>(QDMalloc(300));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(0, block[i]);
    }
    qd_wipeSecret(block, 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(0xCC, block[i]);
    }
    QDFree(block);
    QDFree(nullptr);
}

} // namespace

namespace {

const void* watchedBlock = nullptr;
size_t watchedBytes = 0;
bool watchedWiped = false;
bool watchedSeen = false;

void lookAtReleasedBlock(const void* block) {
    if (block != watchedBlock) {
        return;
    }
    watchedSeen = true;
    watchedWiped = true;
    const unsigned char* p = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < watchedBytes; ++i) {
        watchedWiped = watchedWiped && p[i] == 0xCC;
    }
}

// Contexts that hold keys or seeds reach the heap again only after every byte became 0xCC.
TEST(quandril_container_SecretRelease, ContextsAreWipedBeforeTheyAreFreed) {
    struct Case {
        QuandrilAlgorithmId id;
        uint32_t keyLength;
        size_t contextBytes;
    };
    // The smallest context of each kind: its whole size must be wiped.
    const Case cases[] = {{QD_ALG_AES128, 16, 16 + 4 * 60},
                          {QD_ALG_AES256, 32, 16 + 4 * 60},
                          {QD_ALG_DES, 8, 8 + 4 * 32},
                          {QD_ALG_TDES, 24, 8 + 4 * 96},
                          {QD_ALG_RANDOM, 0, 16}};
    const uint8_t key[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                             0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                             0x77, 0x88, 0x99, 0xAA, 0xBB, 0x12, 0xDD, 0xEE, 0xFF, 0x02};
    qd_setFreeObserver(lookAtReleasedBlock);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        QuandrilContainer* c = create_QuandrilContainer(k.id);
        ASSERT_NE(nullptr, c);
        if (k.id == QD_ALG_RANDOM) {
            ASSERT_EQ(QD_OK, c->RNG_setSeed(c, key));
        } else {
            ASSERT_EQ(QD_OK, c->CIPHER_init(c, 1112, 0, key, k.keyLength, key));
        }
        watchedBlock = *c->contextBox;
        watchedBytes = k.contextBytes;
        watchedSeen = false;
        watchedWiped = false;
        destroy_QuandrilContainer(c);
        EXPECT_TRUE(watchedSeen);
        EXPECT_TRUE(watchedWiped);
    }
    qd_setFreeObserver(nullptr);
    watchedBlock = nullptr;
}

} // namespace
