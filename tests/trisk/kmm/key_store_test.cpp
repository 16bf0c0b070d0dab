#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeyStore.h"
#include "trisk/kmm/Kmm.h"

#include "platform/crt/Heap.h"

#include <openssl/aes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TRISK_SYM_KEY aesRecord(uint32_t n, uint8_t seed) {
    TRISK_SYM_KEY k;
    memset(&k, 0, sizeof(k));
    k.typeAndFlags = TRISK_CLASS_AES;
    k.length = n;
    for (uint32_t i = 0; i < n; ++i)
        k.bytes[i] = uint8_t(seed + i);
    return k;
}

struct Store {
    KMM_STORE* s = keystore_create(KMM_WORK_BUFFER_SIZE);
    ~Store() { keystore_destroy(s); }
};

// A key stored with its material wrapped, and that material (the store's only one).
uint32_t storeProtected(Store& st, TRISK_SYM_KEY& k, const KmmTreeNode** material) {
    uint32_t id = 0;
    EXPECT_EQ(keystore_storeKey(TRISK_CLASS_AES | TRISK_KEY_FLAG_PROTECTED, &k, TRISK_KEY_FLAG_PROTECTED,
                                st.s, &id),
              KMM_OK);
    *material = kmmTree_find(&st.s->material, kmmTree_leftmost(st.s->material.root)->handle);
    return id;
}

std::vector<uint8_t> bytesOf(const KmmTreeNode* node) {
    return std::vector<uint8_t>(node->value->bytes, node->value->bytes + node->value->length);
}

uint32_t lcg(uint32_t s) {
    return s * 1103515245u + 12345u;
}

TEST(KeyStoreTest, KeyIdsFollowTheGeneratorFromItsStartWord) {
    Store a, b;
    ASSERT_NE(a.s, nullptr);
    uint32_t expected = a.s->keyIdGeneratorState;
    for (int i = 0; i < 5; ++i) {
        TRISK_SYM_KEY ka = aesRecord(16, 1), kb = aesRecord(16, 2);
        uint32_t ida = 0, idb = 0;
        ASSERT_EQ(keystore_storeKey(TRISK_CLASS_AES, &ka, 0, a.s, &ida), KMM_OK);
        ASSERT_EQ(keystore_storeKey(TRISK_CLASS_AES, &kb, 0, b.s, &idb), KMM_OK);
        expected = lcg(expected);
        EXPECT_EQ(ida, expected) << i;
        EXPECT_EQ(idb, ida) << i;
        EXPECT_EQ(ka.keyId, ida); // the id goes into the record's first word
    }
}

TEST(KeyStoreTest, AnIdAlreadyHeldIsSkippedAndAGivenIdThatIsHeldIsRefused) {
    Store st;
    const uint32_t next = lcg(st.s->keyIdGeneratorState);
    TRISK_SYM_KEY k = aesRecord(16, 1);
    uint32_t id = next;
    ASSERT_EQ(keystore_storeKey(TRISK_CLASS_AES, &k, KMM_FLAG_GIVEN_ID, st.s, &id), KMM_OK);
    EXPECT_EQ(id, next);
    uint32_t drawn = 0;
    ASSERT_EQ(keystore_storeKey(TRISK_CLASS_AES, &k, 0, st.s, &drawn), KMM_OK);
    EXPECT_EQ(drawn, lcg(next));
    uint32_t taken = next;
    const uint32_t materialBefore = st.s->material.count;
    EXPECT_EQ(keystore_storeKey(TRISK_CLASS_AES, &k, KMM_FLAG_GIVEN_ID, st.s, &taken), KMM_ID_TAKEN);
    EXPECT_EQ(st.s->material.count, materialBefore);
    EXPECT_EQ(st.s->keys.count, 2u);
}

TEST(KeyStoreTest, DeletingARootWithTwoChildrenKeepsEveryOtherKey) {
    Store st;
    // Given ids shape the tree: 50 at the root, then both sides filled.
    const uint32_t ids[] = {50, 30, 70, 20, 40, 60, 80, 65};
    for (uint32_t id : ids) {
        TRISK_SYM_KEY k = aesRecord(16, uint8_t(id));
        uint32_t given = id;
        ASSERT_EQ(keystore_storeKey(TRISK_CLASS_AES, &k, KMM_FLAG_GIVEN_ID, st.s, &given), KMM_OK);
    }
    for (uint32_t victim : {50u, 60u, 30u}) {
        ASSERT_EQ(keystore_deleteKey(victim, st.s), KMM_OK) << victim;
        EXPECT_EQ(keystore_deleteKey(victim, st.s), KMM_NOT_FOUND) << victim;
    }
    for (uint32_t id : {20u, 40u, 70u, 65u, 80u}) {
        TRISK_SYM_KEY back;
        ASSERT_EQ(keystore_readMaterial(TRISK_CLASS_AES, id, &back, st.s), KMM_OK) << id;
        EXPECT_EQ(back.bytes[0], uint8_t(id)) << id;
        EXPECT_EQ(back.keyId, id);
    }
    EXPECT_EQ(st.s->keys.count, 5u);
    EXPECT_EQ(st.s->material.count, 5u);
    uint32_t* order = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kmmTree_levelOrder(&st.s->keys, &order, &count), KMM_OK);
    EXPECT_EQ(std::vector<uint32_t>(order, order + count), (std::vector<uint32_t>{65, 40, 70, 20, 80}));
    qd_free(order);
    ASSERT_EQ(kmmTree_postOrder(&st.s->keys, &order, &count), KMM_OK);
    EXPECT_EQ(std::vector<uint32_t>(order, order + count), (std::vector<uint32_t>{20, 40, 80, 70, 65}));
    qd_free(order);
}

TEST(KeyStoreTest, ProtectedMaterialReadsBackTheSameAndTheScheduleIsWiped) {
    Store st;
    TRISK_SYM_KEY k = aesRecord(32, 0x20);
    const KmmTreeNode* material = nullptr;
    const uint32_t id = storeProtected(st, k, &material);
    const AES_KEY* schedule = reinterpret_cast<const AES_KEY*>(st.s->schedule);
    auto wiped = [&] {
        for (int i = 0; i < 60; ++i)
            if (schedule->rd_key[i] != 0xcc)
                return false;
        return true;
    };
    EXPECT_TRUE(wiped());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->value->length, 56u); // 16 + W(32)
    EXPECT_EQ(material->value->tag, uint32_t(TRISK_KEY_FLAG_PROTECTED));
    TRISK_SYM_KEY back;
    ASSERT_EQ(keystore_readMaterial(TRISK_CLASS_AES, id, &back, st.s), KMM_OK);
    EXPECT_TRUE(wiped());
    EXPECT_EQ(0, memcmp(back.bytes, k.bytes, 32));
    ASSERT_EQ(keystore_unprotect(TRISK_CLASS_AES, id, st.s), KMM_OK);
    EXPECT_TRUE(wiped());
    EXPECT_EQ(material->value->tag, 0u);
    EXPECT_EQ(material->value->length, 44u);
    EXPECT_EQ(keystore_keyWord(st.s, id), uint32_t(TRISK_CLASS_AES));
    ASSERT_EQ(keystore_protect(TRISK_CLASS_AES, id, st.s), KMM_OK);
    const std::vector<uint8_t> once = bytesOf(material);
    ASSERT_EQ(keystore_protect(TRISK_CLASS_AES, id, st.s), KMM_OK);
    EXPECT_EQ(bytesOf(material), once);
    ASSERT_EQ(keystore_readMaterial(TRISK_CLASS_AES, id, &back, st.s), KMM_OK);
    EXPECT_EQ(0, memcmp(back.bytes, k.bytes, 32));
    EXPECT_EQ(keystore_protect(TRISK_CLASS_AES, 12345, st.s), KMM_NOT_FOUND);
}

// An unwrap that fails its integrity check (here under a storage key that is not the one the
// material was wrapped with) must not turn the key into 0xcc bytes stored as plain material.
TEST(KeyStoreTest, AFailedUnprotectReportsItAndLeavesTheKeyAsItWas) {
    Store st;
    TRISK_SYM_KEY k = aesRecord(32, 0x40);
    const KmmTreeNode* material = nullptr;
    const uint32_t id = storeProtected(st, k, &material);
    ASSERT_NE(material, nullptr);
    const std::vector<uint8_t> wrapped = bytesOf(material);
    const uint8_t storageKeyByte = st.s->pool[0];
    st.s->pool[0] ^= 0x01;
    EXPECT_EQ(keystore_unprotect(TRISK_CLASS_AES, id, st.s), KMM_UNWRAP_FAILED);
    EXPECT_EQ(KMM_unprotectKey(0, st.s, id), KMM_UNWRAP_FAILED);
    EXPECT_EQ(bytesOf(material), wrapped);
    EXPECT_EQ(material->value->tag, uint32_t(TRISK_KEY_FLAG_PROTECTED));
    EXPECT_EQ(keystore_keyWord(st.s, id), uint32_t(TRISK_CLASS_AES | TRISK_KEY_FLAG_PROTECTED));
    // Under the right storage key the same material still unprotects to the key stored.
    st.s->pool[0] = storageKeyByte;
    ASSERT_EQ(keystore_unprotect(TRISK_CLASS_AES, id, st.s), KMM_OK);
    EXPECT_EQ(keystore_keyWord(st.s, id), uint32_t(TRISK_CLASS_AES));
    TRISK_SYM_KEY back;
    ASSERT_EQ(keystore_readMaterial(TRISK_CLASS_AES, id, &back, st.s), KMM_OK);
    EXPECT_EQ(back.length, 32u);
    EXPECT_EQ(0, memcmp(back.bytes, k.bytes, 32));
}

TEST(KeyStoreTest, NullArgumentsAndRecordsThatDoNotFit) {
    Store st;
    TRISK_SYM_KEY k = aesRecord(16, 1);
    uint32_t id = 0;
    EXPECT_EQ(keystore_storeKey(TRISK_CLASS_AES, nullptr, 0, st.s, &id), KMM_NULL_ARGUMENT);
    EXPECT_EQ(keystore_storeKey(TRISK_CLASS_AES, &k, 0, nullptr, &id), KMM_NULL_ARGUMENT);
    EXPECT_EQ(keystore_readMaterial(TRISK_CLASS_AES, 1, nullptr, st.s), KMM_NULL_ARGUMENT);
    EXPECT_EQ(keystore_deleteKey(1, nullptr), KMM_NULL_ARGUMENT);
    k.length = 40;
    EXPECT_EQ(keystore_storeKey(TRISK_CLASS_AES, &k, 0, st.s, &id), KMM_BAD_RECORD);
    EXPECT_EQ(st.s->keys.count + st.s->material.count, 0u);
}

} // namespace

namespace {

// Every allocation a store makes may fail; the store then reports 2 and holds no half key.
TEST(KeyStoreTest, AllocationFailuresLeaveNoHalfStoredKey) {
    for (unsigned nth = 1; nth <= 8; ++nth) {
        Store st;
        ASSERT_NE(st.s, nullptr);
        TRISK_SYM_KEY k = aesRecord(16, 1);
        uint32_t id = 0xabcd;
        qd_failAllocation(nth);
        const uint32_t rv = keystore_storeKey(TRISK_CLASS_AES, &k, 0, st.s, &id);
        qd_failAllocation(0);
        if (rv == KMM_OK) {
            EXPECT_EQ(st.s->keys.count, 1u) << nth;
            EXPECT_EQ(st.s->material.count, 1u) << nth;
        } else {
            EXPECT_EQ(rv, KMM_NO_MEMORY) << nth;
            EXPECT_EQ(id, 0xabcdu) << nth;
            EXPECT_EQ(st.s->keys.count + st.s->material.count, 0u) << nth;
        }
    }
    for (unsigned nth = 1; nth <= 4; ++nth) {
        qd_failAllocation(nth);
        KMM_STORE* store = keystore_create(KMM_WORK_BUFFER_SIZE);
        qd_failAllocation(0);
        EXPECT_EQ(store, nullptr) << nth;
        keystore_destroy(store);
    }
    KMM_STORE* store = reinterpret_cast<KMM_STORE*>(1);
    qd_failAllocation(1);
    EXPECT_EQ(KMM_create(0, &store), KMM_NO_MEMORY);
    qd_failAllocation(0);
    EXPECT_EQ(store, nullptr);
}

} // namespace
