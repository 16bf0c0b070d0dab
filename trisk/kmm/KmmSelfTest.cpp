#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KmmSelfTest.h"

#include "trisk/TriskConstants.h"
#include "trisk/keys/KeyPairGen.h"
#include "trisk/kmm/KeyStore.h"
#include "trisk/kmm/Kmm.h"

#include "platform/crt/Heap.h"
#include "platform/crt/Stdout.h"
#include "quandril/container/SecretWipe.h"

#include <openssl/aes.h>

#include <cstring>

namespace {

void report(bool same) {
    if (!same)
        qd_printf("Serialization error\n");
}

TRISK_SYM_KEY symmetricRecord(uint32_t keyClass, uint32_t length) {
    TRISK_SYM_KEY k;
    memset(&k, 0, sizeof(k));
    k.typeAndFlags = keyClass;
    k.length = length;
    kmm_fillTestData(k.bytes, length);
    return k;
}

// Reads the key back with its own word as the class and compares it with the record.
bool readsBack(KMM_STORE* store, uint32_t id, const void* record) {
    uint8_t back[sizeof(TRISK_RSA_KEY)];
    const uint32_t word = keystore_keyWord(store, id);
    const bool same =
        KMM_readKey(0, store, word, id, back) == KMM_OK && kmm_compare(kmm_formOfType(word), record, back);
    qd_wipeSecret(back, sizeof(back));
    return same;
}

// Compares the header words and byte fields, leaving aside the protection flag.
bool sameIgnoringProtection(KmmForm form, const void* a, const void* b, uint32_t size) {
    uint8_t ca[sizeof(TRISK_RSA_KEY)], cb[sizeof(TRISK_RSA_KEY)];
    memcpy(ca, a, size);
    memcpy(cb, b, size);
    ca[4] &= uint8_t(~TRISK_KEY_FLAG_PROTECTED);
    cb[4] &= uint8_t(~TRISK_KEY_FLAG_PROTECTED);
    const bool same = kmm_compare(form, ca, cb);
    qd_wipeSecret(ca, sizeof(ca));
    qd_wipeSecret(cb, sizeof(cb));
    return same;
}

} // namespace

void kmm_fillTestData(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = uint8_t(i);
}

uint32_t kmm_serializerSelfTest() {
    uint32_t errors = 0;
    auto check = [&](bool same) {
        report(same);
        errors += same ? 0 : 1;
    };
    auto* buffer = static_cast<uint8_t*>(qd_malloc(KMM_WORK_BUFFER_SIZE));
    if (buffer == nullptr)
        return 1;
    TRISK_SHORT_RSA_KEY shortRsa, shortBack;
    memset(&shortRsa, 0, sizeof(shortRsa));
    shortRsa.typeAndFlags = 0x4018;
    shortRsa.d.length = shortRsa.e.length = shortRsa.n.length = 128;
    kmm_fillTestData(shortRsa.d.value, 128);
    kmm_fillTestData(shortRsa.e.value, 128);
    kmm_fillTestData(shortRsa.n.value, 128);
    TRISK_SYM_KEY sym = symmetricRecord(TRISK_CLASS_AES, 32), symBack;
    AES_KEY schedule;
    for (bool wrapped : {false, true}) {
        if (wrapped)
            AES_set_encrypt_key(TRISK_SELFTEST_KEY.data(), 128, &schedule);
        const uint32_t n1 =
            kmm_serialize(KMM_FORM_SHORT_RSA, &shortRsa, wrapped, &schedule, buffer, KMM_WORK_BUFFER_SIZE);
        uint8_t second[64];
        const uint32_t n2 =
            kmm_serialize(KMM_FORM_SYMMETRIC, &sym, wrapped, &schedule, second, sizeof(second));
        if (wrapped)
            AES_set_decrypt_key(TRISK_SELFTEST_KEY.data(), 128, &schedule);
        check(n1 != 0 &&
              kmm_deserialize(KMM_FORM_SHORT_RSA, buffer, n1, wrapped, &schedule, &shortBack) ==
                  KMM_PARSE_OK &&
              kmm_compare(KMM_FORM_SHORT_RSA, &shortRsa, &shortBack));
        check(n2 != 0 &&
              kmm_deserialize(KMM_FORM_SYMMETRIC, second, n2, wrapped, &schedule, &symBack) == KMM_PARSE_OK &&
              kmm_compare(KMM_FORM_SYMMETRIC, &sym, &symBack));
    }
    qd_wipeSecret(&schedule, sizeof(schedule));
    qd_wipeSecret(buffer, KMM_WORK_BUFFER_SIZE);
    qd_free(buffer);
    return errors;
}

uint32_t kmm_storeSelfTest() {
    KMM_STORE* store = keystore_create(16000);
    if (store == nullptr)
        return 1;
    uint32_t errors = 0;
    auto check = [&](bool same) {
        report(same);
        errors += same ? 0 : 1;
    };
    TRISK_SYM_KEY first = symmetricRecord(TRISK_CLASS_AES | TRISK_KEY_FLAG_PROTECTED, 32);
    TRISK_SYM_KEY second = symmetricRecord(TRISK_CLASS_AES | TRISK_KEY_FLAG_PROTECTED, 16);
    uint32_t id1 = 0, id2 = 0;
    check(keystore_storeKey(first.typeAndFlags, &first, TRISK_KEY_FLAG_PROTECTED, store, &id1) == KMM_OK &&
          keystore_storeKey(second.typeAndFlags, &second, TRISK_KEY_FLAG_PROTECTED, store, &id2) == KMM_OK);
    check(keystore_protect(first.typeAndFlags, id1, store) == KMM_OK &&
          keystore_unprotect(first.typeAndFlags, id1, store) == KMM_OK);
    TRISK_SYM_KEY back;
    check(keystore_readMaterial(first.typeAndFlags, id1, &back, store) == KMM_OK &&
          sameIgnoringProtection(KMM_FORM_SYMMETRIC, &first, &back, sizeof(back)));
    check(keystore_readMaterial(second.typeAndFlags, id2, &back, store) == KMM_OK &&
          kmm_compare(KMM_FORM_SYMMETRIC, &second, &back));
    TRISK_SYM_KEY a, b, joined;
    kmm_split(KMM_FORM_SYMMETRIC, &first, &a, &b);
    check(kmm_join(KMM_FORM_SYMMETRIC, &a, &b, &joined) == KMM_OK &&
          kmm_compare(KMM_FORM_SYMMETRIC, &first, &joined));
    keystore_deleteKey(id1, store);
    keystore_deleteKey(id2, store);
    keystore_destroy(store);
    qd_wipeSecret(&back, sizeof(back));
    qd_wipeSecret(&joined, sizeof(joined));
    return errors;
}

namespace {

// Re-serializes a material value in the other form under the store's storage key.
bool rewrap(KMM_STORE* store, KmmTreeValue* value, bool wrap) {
    TRISK_SYM_KEY record;
    uint8_t serialized[64];
    const bool wrapped = (value->tag & TRISK_KEY_FLAG_PROTECTED) != 0;
    if (wrapped)
        keystore_prepareDecrypt(store);
    bool ok = kmm_deserialize(KMM_FORM_SYMMETRIC, value->bytes, value->length, wrapped,
                              reinterpret_cast<const AES_KEY*>(store->schedule), &record) == KMM_PARSE_OK;
    keystore_wipeSchedule(store);
    if (wrap)
        keystore_prepareEncrypt(store);
    const uint32_t n =
        ok ? kmm_serialize(KMM_FORM_SYMMETRIC, &record, wrap,
                           reinterpret_cast<const AES_KEY*>(store->schedule), serialized, sizeof(serialized))
           : 0;
    keystore_wipeSchedule(store);
    ok = n != 0 &&
         kmmValue_set(value, serialized, n, wrap ? uint32_t(TRISK_KEY_FLAG_PROTECTED) : 0u) == KMM_OK;
    qd_wipeSecret(&record, sizeof(record));
    qd_wipeSecret(serialized, sizeof(serialized));
    return ok;
}

bool readMaterial(KMM_STORE* store, uint32_t handle, TRISK_SYM_KEY* record) {
    const KmmTreeNode* node = kmmTree_find(&store->material, handle);
    if (node == nullptr)
        return false;
    const bool wrapped = (node->value->tag & TRISK_KEY_FLAG_PROTECTED) != 0;
    if (wrapped)
        keystore_prepareDecrypt(store);
    const bool ok =
        kmm_deserialize(KMM_FORM_SYMMETRIC, node->value->bytes, node->value->length, wrapped,
                        reinterpret_cast<const AES_KEY*>(store->schedule), record) == KMM_PARSE_OK;
    keystore_wipeSchedule(store);
    return ok;
}

} // namespace

uint32_t kmm_materialSelfTest() {
    KMM_STORE* store = keystore_create(16000);
    if (store == nullptr)
        return 1;
    uint32_t errors = 0;
    auto check = [&](bool same) {
        report(same);
        errors += same ? 0 : 1;
    };
    const TRISK_SYM_KEY plain = symmetricRecord(TRISK_CLASS_AES, 32);
    const TRISK_SYM_KEY wrapped = symmetricRecord(TRISK_CLASS_AES, 16);
    uint8_t serialized[64];
    const uint32_t h1 = keystore_drawHandle(&store->material, &store->materialGeneratorState);
    uint32_t n = kmm_serialize(KMM_FORM_SYMMETRIC, &plain, false, nullptr, serialized, sizeof(serialized));
    check(n != 0 && kmmTree_insert(&store->material, h1, serialized, n, 0, nullptr) == KMM_OK);
    const uint32_t h2 = keystore_drawHandle(&store->material, &store->materialGeneratorState);
    keystore_prepareEncrypt(store);
    n = kmm_serialize(KMM_FORM_SYMMETRIC, &wrapped, true, reinterpret_cast<const AES_KEY*>(store->schedule),
                      serialized, sizeof(serialized));
    keystore_wipeSchedule(store);
    check(n != 0 &&
          kmmTree_insert(&store->material, h2, serialized, n, TRISK_KEY_FLAG_PROTECTED, nullptr) == KMM_OK);
    KmmTreeNode* first = kmmTree_find(&store->material, h1);
    check(first != nullptr && rewrap(store, first->value, true) && rewrap(store, first->value, false));
    TRISK_SYM_KEY back;
    check(readMaterial(store, h1, &back) && kmm_compare(KMM_FORM_SYMMETRIC, &plain, &back));
    check(readMaterial(store, h2, &back) && kmm_compare(KMM_FORM_SYMMETRIC, &wrapped, &back));
    check(kmmTree_delete(&store->material, h1) == KMM_OK && kmmTree_delete(&store->material, h2) == KMM_OK);
    qd_wipeSecret(&back, sizeof(back));
    qd_wipeSecret(serialized, sizeof(serialized));
    keystore_destroy(store);
    return errors;
}

void KMM_selfTest() {
    KMM_STORE* store = nullptr;
    if (KMM_create(0, &store) != KMM_OK) {
        qd_printf("Serialization error\n");
        return;
    }
    TRISK_SYM_KEY first = symmetricRecord(TRISK_CLASS_AES, 32);
    TRISK_SYM_KEY second = symmetricRecord(TRISK_CLASS_AES | TRISK_KEY_FLAG_PROTECTED, 16);
    uint32_t id1 = 0, id2 = 0, rsaId = 0;
    bool ok = KMM_storeKey(0, store, first.typeAndFlags, &first, &id1) == KMM_OK &&
              KMM_storeKey(0, store, second.typeAndFlags, &second, &id2) == KMM_OK &&
              KMM_protectKey(0, store, id1) == KMM_OK && KMM_unprotectKey(0, store, id1) == KMM_OK &&
              readsBack(store, id1, &first);
    qd_printf(ok ? "Stage 1 OK\n" : "Serialization error\n");

    TRISK_RSA_KEY rsa;
    memset(&rsa, 0, sizeof(rsa));
    rsa.typeAndFlags = 0x401C;
    ok = Quandril_gen_RSA_keypair(&rsa, 1024) == TRISK_OK &&
         KMM_storeKey(0, store, 0x401C, &rsa, &rsaId) == KMM_OK && KMM_protectKey(0, store, id1) == KMM_OK;
    uint8_t back[sizeof(TRISK_RSA_KEY)];
    ok = ok && KMM_readKey(0, store, TRISK_CLASS_AES, id1, back) == KMM_OK &&
         sameIgnoringProtection(KMM_FORM_SYMMETRIC, &first, back, sizeof(TRISK_SYM_KEY));
    for (uint32_t readClass : {0x4018u, 0x4010u, 0x4008u})
        ok = ok && KMM_readKey(0, store, readClass, rsaId, back) == KMM_OK;
    qd_printf(ok ? "Stage 2 OK\n" : "Serialization error\n");

    ok = KMM_deleteKey(0, store, id1) == KMM_OK;
    for (int i = 0; i < 3; ++i)
        ok = ok && KMM_unprotectKey(0, store, id2) == KMM_OK;
    ok = ok && KMM_readKey(0, store, TRISK_CLASS_AES, id2, back) == KMM_OK &&
         sameIgnoringProtection(KMM_FORM_SYMMETRIC, &second, back, sizeof(TRISK_SYM_KEY));
    qd_printf(ok ? "Stage 3 OK\n" : "Serialization error\n");

    KMM_deleteKey(0, store, id2);
    qd_wipeSecret(back, sizeof(back));
    qd_wipeSecret(&rsa, sizeof(rsa));
    KMM_destroy(0, &store);
}
