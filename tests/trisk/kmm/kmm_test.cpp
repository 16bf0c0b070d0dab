#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/TriskApi.h"
#include "trisk/keys/KeyEntries.h"
#include "trisk/kmm/KeyStore.h"
#include "trisk/kmm/KeyStoreFile.h"
#include "trisk/kmm/Kmm.h"
#include "trisk/kmm/KmmSelfTest.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Stdout.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class KmmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(C_Initialize(), TRISK_OK);
        ASSERT_EQ(C_OpenSession(&session), TRISK_OK);
        store = trisk_keyStore();
        ASSERT_NE(store, nullptr);
    }
    void TearDown() override { C_Finalize(); }

    uint32_t generate(uint32_t keyClass, uint32_t bits) {
        uint32_t id = 0;
        EXPECT_EQ(KMM_generateKey(session, store, keyClass, bits, &id), KMM_OK) << keyClass;
        return id;
    }

    uint32_t session = 0;
    KMM_STORE* store = nullptr;
};

bool all(const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v)
            return false;
    return true;
}

TEST_F(KmmTest, ReadsKeepOnlyThePartsTheClassAsksFor) {
    const uint32_t pair = generate(TRISK_CLASS_ECDH_PAIR, 160);
    TRISK_EC_KEY full;
    ASSERT_EQ(KMM_readKey(session, store, TRISK_CLASS_ECDH_PAIR, pair, &full), KMM_OK);
    EXPECT_EQ(full.keyId, pair);
    EXPECT_EQ(full.typeAndFlags, uint32_t(TRISK_CLASS_ECDH_PAIR));
    EXPECT_EQ(full.curve, 0u);
    EXPECT_EQ(full.d.length, 20u);
    EXPECT_EQ(full.x.length, 20u);
    EXPECT_EQ(full.y.length, 20u);

    TRISK_EC_KEY pub;
    ASSERT_EQ(KMM_readKey(session, store, TRISK_CLASS_ECDH_PUBLIC, pair, &pub), KMM_OK);
    EXPECT_TRUE(all(pub.d.value, 72, 0xcc));
    EXPECT_EQ(pub.d.length, 0u);
    EXPECT_EQ(pub.typeAndFlags, 0x10008u);
    EXPECT_EQ(0, memcmp(pub.x.value, full.x.value, 20));

    TRISK_EC_KEY sec;
    ASSERT_EQ(KMM_readKey(session, store, TRISK_CLASS_ECDH_SECRET, pair, &sec), KMM_OK);
    EXPECT_EQ(0, memcmp(sec.d.value, full.d.value, 20));
    EXPECT_TRUE(all(sec.x.value, 72, 0xcc) && all(sec.y.value, 72, 0xcc));
    EXPECT_EQ(sec.x.length + sec.y.length, 0u);
    EXPECT_EQ(sec.typeAndFlags, 0x10010u);

    const uint32_t aes = generate(TRISK_CLASS_AES, 128);
    TRISK_RSA_KEY any;
    const struct {
        const char* name;
        uint32_t requestClass, key, expected;
    } refusals[] = {
        {"ECDH key as RSA", TRISK_CLASS_RSA_PUBLIC, pair, KMM_WRONG_CLASS},
        {"ECDH key as EC", TRISK_CLASS_EC_PUBLIC, pair, KMM_WRONG_CLASS},
        {"AES key without the secret flag", 128, aes, KMM_WRONG_CLASS},
        {"AES key as DES", TRISK_CLASS_DES, aes, KMM_WRONG_CLASS},
        {"id never issued", TRISK_CLASS_AES, 0x5eed, KMM_NOT_FOUND},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(KMM_readKey(session, store, r.requestClass, r.key, &any), r.expected) << r.name;
    TRISK_SYM_KEY discarded;
    EXPECT_EQ(KMM_readKey(session, store, 128, aes, &discarded), KMM_WRONG_CLASS);
    EXPECT_TRUE(all(discarded.bytes, sizeof(discarded.bytes), 0xcc));
    EXPECT_EQ(KMM_readKey(session, store, TRISK_CLASS_ECDH_PUBLIC | 0x4000, pair, &any), KMM_WRONG_CLASS);
    EXPECT_EQ(KMM_readKey(session, nullptr, TRISK_CLASS_AES, aes, &any), KMM_NULL_ARGUMENT);
    EXPECT_EQ(KMM_readKey(session, store, TRISK_CLASS_AES, aes, nullptr), KMM_NULL_ARGUMENT);
}

TEST_F(KmmTest, GeneratesEveryFamily) {
    const struct {
        const char* name;
        uint32_t keyClass, bits;
    } rows[] = {{"AES-128", TRISK_CLASS_AES, 128}, {"AES-256", TRISK_CLASS_AES, 256},
                {"DES", TRISK_CLASS_DES, 64},      {"RC4", TRISK_CLASS_RC4, 40},
                {"EC", TRISK_CLASS_EC_PAIR, 160},  {"ECDH", TRISK_CLASS_ECDH_PAIR, 160}};
    for (const auto& r : rows) {
        const uint32_t a = generate(r.keyClass, r.bits);
        const uint32_t b = generate(r.keyClass, r.bits);
        ASSERT_NE(a, b) << r.name;
        uint8_t ra[sizeof(TRISK_RSA_KEY)], rb[sizeof(TRISK_RSA_KEY)];
        ASSERT_EQ(KMM_readKey(session, store, r.keyClass, a, ra), KMM_OK) << r.name;
        ASSERT_EQ(KMM_readKey(session, store, r.keyClass, b, rb), KMM_OK) << r.name;
        if (kmm_formOfType(r.keyClass) == KMM_FORM_SYMMETRIC) {
            auto* ka = reinterpret_cast<TRISK_SYM_KEY*>(ra);
            auto* kb = reinterpret_cast<TRISK_SYM_KEY*>(rb);
            EXPECT_EQ(ka->length, r.bits / 8) << r.name;
            EXPECT_NE(0, memcmp(ka->bytes, kb->bytes, ka->length)) << r.name;
        } else {
            auto* ka = reinterpret_cast<TRISK_EC_KEY*>(ra);
            auto* kb = reinterpret_cast<TRISK_EC_KEY*>(rb);
            EXPECT_EQ(ka->curve, r.keyClass == TRISK_CLASS_EC_PAIR ? 709u : 0u) << r.name;
            EXPECT_EQ(ka->d.length, 20u) << r.name;
            EXPECT_NE(0, memcmp(ka->d.value, kb->d.value, 20)) << r.name;
        }
    }
    uint32_t id = 0xdead;
    const uint32_t before = store->keys.count;
    EXPECT_EQ(KMM_generateKey(session, store, 0x1000, 128, &id), KMM_NO_GENERATOR);
    EXPECT_EQ(KMM_generateKey(session, store, TRISK_CLASS_AES, 257, &id), TRISK_KEY_SIZE_INVALID);
    EXPECT_EQ(KMM_generateKey(session, store, TRISK_CLASS_EC_PAIR, 192, &id), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(KMM_generateKey(session + 100, store, TRISK_CLASS_ECDH_PAIR, 160, &id),
              TRISK_INVALID_PARAMETER);
    // A cipher word whose engine makes no random bytes: no key of zero bytes is stored.
    trisk_findSession(session)->words.cipherWord &= ~uint32_t(TRISK_MASK_ENGINE);
    EXPECT_EQ(KMM_generateKey(session, store, TRISK_CLASS_AES, 128, &id), TRISK_ENGINE_INVALID);
    EXPECT_EQ(id, 0xdeadu);
    EXPECT_EQ(store->keys.count, before);
}

TEST_F(KmmTest, StoreLookupProtectDelete) {
    TRISK_SYM_KEY k;
    memset(&k, 0, sizeof(k));
    k.length = 16;
    memset(k.bytes, 0x5a, 16);
    uint32_t id = 0;
    ASSERT_EQ(KMM_storeKey(session, store, TRISK_CLASS_AES, &k, &id), KMM_OK);
    EXPECT_EQ(k.keyId, id);
    uint8_t info[KMM_KEY_INFO_SIZE];
    ASSERT_EQ(KMM_lookupKey(id, info, store), KMM_OK);
    uint32_t words[2];
    memcpy(words, info, 8);
    EXPECT_EQ(words[0], id);
    EXPECT_EQ(words[1], uint32_t(TRISK_CLASS_AES));
    EXPECT_TRUE(all(info + 8, KMM_KEY_INFO_SIZE - 8, 0));
    EXPECT_EQ(KMM_lookupKey(id + 1, info, store), KMM_NOT_FOUND);

    ASSERT_EQ(KMM_protectKey(session, store, id), KMM_OK);
    ASSERT_EQ(KMM_lookupKey(id, info, store), KMM_OK);
    memcpy(words, info, 8);
    EXPECT_EQ(words[1], uint32_t(TRISK_CLASS_AES | TRISK_KEY_FLAG_PROTECTED));
    TRISK_SYM_KEY back;
    ASSERT_EQ(KMM_readKey(session, store, TRISK_CLASS_AES, id, &back), KMM_OK);
    EXPECT_EQ(0, memcmp(back.bytes, k.bytes, 16));
    ASSERT_EQ(KMM_unprotectKey(session, store, id), KMM_OK);
    ASSERT_EQ(KMM_readKey(session, store, TRISK_CLASS_AES, id, &back), KMM_OK);
    EXPECT_EQ(0, memcmp(back.bytes, k.bytes, 16));

    EXPECT_EQ(KMM_deleteKey(session, store, id), KMM_OK);
    EXPECT_EQ(KMM_deleteKey(session, store, id), KMM_NOT_FOUND);
    EXPECT_EQ(KMM_storeKey(session, store, TRISK_CLASS_AES, nullptr, &id), KMM_NULL_ARGUMENT);
}

// ---------------------------------------------------------------------------------------------
// Key-store file

std::vector<uint8_t> saveToMemory(uint32_t session, KMM_STORE* store, uint32_t* rv) {
    FILE* f = tmpfile();
    *rv = KMM_saveFile(session, store, f);
    std::vector<uint8_t> bytes(size_t(ftell(f)));
    rewind(f);
    if (!bytes.empty()) {
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    fclose(f);
    return bytes;
}

uint32_t loadFromMemory(uint32_t session, KMM_STORE* store, const std::vector<uint8_t>& bytes) {
    FILE* f = tmpfile();
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    const uint32_t rv = KMM_loadFile(session, store, f);
    fclose(f);
    return rv;
}

uint32_t le(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void putLe(std::vector<uint8_t>& b, size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(w >> (8 * i));
}

struct Snapshot {
    uint32_t id, word;
    std::vector<uint8_t> record;
};

std::vector<Snapshot> snapshot(uint32_t session, KMM_STORE* store, const std::vector<uint32_t>& ids) {
    std::vector<Snapshot> out;
    for (uint32_t id : ids) {
        Snapshot s{id, keystore_keyWord(store, id), std::vector<uint8_t>(sizeof(TRISK_RSA_KEY))};
        EXPECT_EQ(KMM_readKey(session, store, s.word, id, s.record.data()), KMM_OK) << id;
        out.push_back(s);
    }
    return out;
}

void expectSame(const std::vector<Snapshot>& a, const std::vector<Snapshot>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].word, b[i].word) << what << " key " << a[i].id;
        EXPECT_TRUE(kmm_compare(kmm_formOfType(a[i].word), a[i].record.data(), b[i].record.data()))
            << what << " key " << a[i].id;
    }
}

TEST_F(KmmTest, FileSavesAndLoadsEveryKeyUnderItsId) {
    std::vector<uint32_t> ids = {generate(TRISK_CLASS_AES, 256), generate(TRISK_CLASS_ECDH_PAIR, 160),
                                 generate(TRISK_CLASS_EC_PAIR, 160), generate(TRISK_CLASS_RC4, 128)};
    ASSERT_EQ(KMM_protectKey(session, store, ids[3]), KMM_OK);
    const std::vector<Snapshot> before = snapshot(session, store, ids);
    uint32_t rv = 1;
    const std::vector<uint8_t> file = saveToMemory(session, store, &rv);
    ASSERT_EQ(rv, KMM_OK);
    // First entry: the level order starts at the root, the first key stored.
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(le(file, 0), 56u); // wrapped AES-256 record
    EXPECT_EQ(~le(file, 4), ids[0]);
    EXPECT_EQ(~le(file, 8), uint32_t(TRISK_CLASS_AES));
    // No secret is in the file in the clear.
    for (const Snapshot& s : before) {
        const auto* ec = reinterpret_cast<const TRISK_EC_KEY*>(s.record.data());
        if (kmm_formOfType(s.word) == KMM_FORM_EC) {
            EXPECT_EQ(std::search(file.begin(), file.end(), ec->d.value, ec->d.value + 20), file.end());
        }
    }

    for (uint32_t id : ids)
        ASSERT_EQ(KMM_deleteKey(session, store, id), KMM_OK);
    generate(TRISK_CLASS_AES, 128); // replaced by the load
    ASSERT_EQ(loadFromMemory(session, store, file), KMM_OK);
    EXPECT_EQ(store->keys.count, 4u);
    expectSame(before, snapshot(session, store, ids), "after load");
    EXPECT_EQ(keystore_keyWord(store, ids[3]) & TRISK_KEY_FLAG_PROTECTED, uint32_t(TRISK_KEY_FLAG_PROTECTED));
}

TEST_F(KmmTest, AnEmptyStoreSavesNothing) {
    uint32_t rv = 0;
    EXPECT_TRUE(saveToMemory(session, store, &rv).empty());
    EXPECT_EQ(rv, KMM_NO_GENERATOR);
    EXPECT_EQ(KMM_saveFile(session, nullptr, stdout), KMM_NULL_ARGUMENT);
    EXPECT_EQ(KMM_loadFile(session, store, nullptr), KMM_NULL_ARGUMENT);
    EXPECT_EQ(loadFromMemory(session, store, {}), KMM_OK); // an empty file is an empty store
}

TEST_F(KmmTest, CorruptedFilesAreRefusedAndTheStoreStaysAsItWas) {
    std::vector<uint32_t> ids = {generate(TRISK_CLASS_AES, 128), generate(TRISK_CLASS_ECDH_PAIR, 160)};
    uint32_t rv = 1;
    const std::vector<uint8_t> good = saveToMemory(session, store, &rv);
    ASSERT_EQ(rv, KMM_OK);
    const size_t first = 12 + le(good, 0); // start of the second entry
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } rows[] = {
        {"cut inside a length word", [](std::vector<uint8_t>& f) { f.resize(2); }},
        {"cut inside the header", [](std::vector<uint8_t>& f) { f.resize(9); }},
        {"cut inside the record", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }},
        {"cut inside the second header", [=](std::vector<uint8_t>& f) { f.resize(first + 6); }},
        {"length zero", [](std::vector<uint8_t>& f) { putLe(f, 0, 0); }},
        {"length beyond the work buffer", [](std::vector<uint8_t>& f) { putLe(f, 0, 16545); }},
        {"length one short of the record", [](std::vector<uint8_t>& f) { putLe(f, 0, le(f, 0) - 1); }},
        {"length one past the record", [](std::vector<uint8_t>& f) { putLe(f, 0, le(f, 0) + 1); }},
        {"unknown type", [](std::vector<uint8_t>& f) { putLe(f, 8, ~uint32_t(0x1010)); }},
        {"type of another form",
         [](std::vector<uint8_t>& f) { putLe(f, 8, ~uint32_t(TRISK_CLASS_RSA_PAIR)); }},
        {"record length word past its field", [](std::vector<uint8_t>& f) { putLe(f, 20, 33); }},
        {"wrapped secret altered", [](std::vector<uint8_t>& f) { f[30] ^= 0x01; }},
        {"id differs from the record's", [](std::vector<uint8_t>& f) { putLe(f, 4, le(f, 4) ^ 1); }},
        {"the same key twice",
         [=](std::vector<uint8_t>& f) { f.insert(f.end(), f.begin(), f.begin() + long(first)); }},
        {"trailing byte", [](std::vector<uint8_t>& f) { f.push_back(0); }},
    };
    const std::vector<Snapshot> before = snapshot(session, store, ids);
    for (const auto& row : rows) {
        std::vector<uint8_t> bad = good;
        row.spoil(bad);
        EXPECT_EQ(loadFromMemory(session, store, bad), KMM_BAD_FILE) << row.name;
        EXPECT_EQ(store->keys.count, 2u) << row.name;
        expectSame(before, snapshot(session, store, ids), row.name);
    }
}

TEST_F(KmmTest, EntryPointsSaveAndLoadAFile) {
    const uint32_t id = generate(TRISK_CLASS_ECDH_PAIR, 160);
    const std::vector<Snapshot> before = snapshot(session, store, {id});
    const std::string path =
        ::testing::TempDir() + "trisk_keystore_entry_test." + std::to_string(getpid()) + ".bin";
    ASSERT_EQ(C_SaveKeyStore(session, path.c_str()), TRISK_OK);
    ASSERT_EQ(KMM_deleteKey(session, store, id), KMM_OK);
    ASSERT_EQ(C_LoadKeyStore(session, path.c_str()), TRISK_OK);
    expectSame(before, snapshot(session, store, {id}), "entry points");
    EXPECT_EQ(C_LoadKeyStore(session, (path + ".missing").c_str()), TRISK_FUNCTION_FAILED);
    EXPECT_EQ(C_SaveKeyStore(session, nullptr), TRISK_INVALID_PARAMETER);
    remove(path.c_str());
    C_Finalize();
    EXPECT_EQ(C_SaveKeyStore(session, path.c_str()), TRISK_NOT_INITIALIZED);
    EXPECT_EQ(C_LoadKeyStore(session, path.c_str()), TRISK_NOT_INITIALIZED);
    ASSERT_EQ(C_Initialize(), TRISK_OK);
}

TEST(KmmSelfTest, PrintsTheThreeStages) {
    qd_beginStdoutCapture();
    KMM_selfTest();
    EXPECT_EQ(qd_endStdoutCapture(), "Stage 1 OK\nStage 2 OK\nStage 3 OK\n");
}

} // namespace

namespace {

TEST(KmmSelfTest, SerializerAndStoreChecksFindNoDifference) {
    qd_beginStdoutCapture();
    EXPECT_EQ(kmm_serializerSelfTest(), 0u);
    EXPECT_EQ(kmm_storeSelfTest(), 0u);
    EXPECT_EQ(kmm_materialSelfTest(), 0u);
    EXPECT_EQ(qd_endStdoutCapture(), "");
    uint8_t data[300];
    kmm_fillTestData(data, sizeof(data));
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[255], 255);
    EXPECT_EQ(data[256], 0);
}

} // namespace
