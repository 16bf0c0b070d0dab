#include "trisk/kmm/Kmm.h"

#include "trisk/keys/KeyPairGen.h"
#include "trisk/kmm/KeyStore.h"

#include "quandril/container/SecretWipe.h"
#include "quandril/ec/EcCurveTable.h"

#include <cstring>

namespace {

// Fills a cleared record of the class's family; the generators' codes pass through.
uint32_t generateRecord(uint32_t sessionId, uint32_t keyClass, uint32_t bits, void* record) {
    switch (kmm_typeOf(keyClass)) {
    case 0x80:
    case 0x100:
    case 0x200:
    case 0x400:
    case 0x800: {
        auto* key = static_cast<TRISK_SYM_KEY*>(record);
        if (bits == 0 || bits > 8 * sizeof(key->bytes))
            return TRISK_KEY_SIZE_INVALID;
        const TRISK_RV rv = generate_random_bits(sessionId, bits, key->bytes);
        if (rv != TRISK_OK)
            return rv;
        key->length = bits / 8;
        return KMM_OK;
    }
    case 0x4000:
        return generate_RSA_keypair(sessionId, static_cast<TRISK_RSA_KEY*>(record), bits);
    case 0x8000: {
        auto* key = static_cast<TRISK_EC_KEY*>(record);
        const uint32_t curve = bits == 160 ? uint32_t(EC_ID_SECP160R1) : 0u;
        const TRISK_RV rv = generate_EC_keypair(sessionId, curve, key);
        if (rv != TRISK_OK)
            return rv;
        key->curve = curve;
        return KMM_OK;
    }
    case 0x10000:
        return generate_ECDH_keypair(sessionId, bits == 160 ? uint32_t(EC_ID_SECP160R1) : 0u,
                                     static_cast<TRISK_EC_KEY*>(record));
    default:
        return KMM_NO_GENERATOR;
    }
}

// Overwrites a field with 0xcc and zeroes its length word.
template <typename Field>
void dropField(Field& field) {
    memset(field.value, 0xcc, sizeof(field.value));
    field.length = 0;
}

} // namespace

uint32_t KMM_create(uint32_t /*sessionId*/, KMM_STORE** store) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    *store = keystore_create(KMM_WORK_BUFFER_SIZE);
    return *store == nullptr ? KMM_NO_MEMORY : KMM_OK;
}

uint32_t KMM_destroy(uint32_t /*sessionId*/, KMM_STORE** store) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    keystore_destroy(*store);
    *store = nullptr;
    return KMM_OK;
}

uint32_t KMM_generateKey(uint32_t sessionId, KMM_STORE* store, uint32_t keyClass, uint32_t bits,
                         uint32_t* newKey) {
    if (store == nullptr || newKey == nullptr)
        return KMM_NULL_ARGUMENT;
    const KmmForm form = kmm_formOfType(keyClass);
    if (form == KMM_FORM_NONE)
        return KMM_NO_GENERATOR;
    uint8_t record[sizeof(TRISK_RSA_KEY)];
    memset(record, 0, sizeof(record));
    memcpy(record + 4, &keyClass, 4);
    uint32_t rv = generateRecord(sessionId, keyClass, bits, record);
    if (rv == KMM_OK) {
        uint32_t id = 0;
        rv = keystore_storeKey(keyClass, record, keyClass & TRISK_KEY_FLAG_PROTECTED, store, &id);
        if (rv == KMM_OK)
            *newKey = id;
    }
    qd_wipeSecret(record, sizeof(record));
    return rv;
}

uint32_t KMM_storeKey(uint32_t /*sessionId*/, KMM_STORE* store, uint32_t keyClass, void* record,
                      uint32_t* newKey) {
    if (store == nullptr || record == nullptr || newKey == nullptr)
        return KMM_NULL_ARGUMENT;
    uint32_t id = 0;
    const uint32_t rv = keystore_storeKey(keyClass, record, keyClass & TRISK_KEY_FLAG_PROTECTED, store, &id);
    if (rv == KMM_OK)
        *newKey = id;
    return rv;
}

uint32_t KMM_readKey(uint32_t /*sessionId*/, KMM_STORE* store, uint32_t requestClass, uint32_t key,
                     void* record) {
    if (store == nullptr || record == nullptr)
        return KMM_NULL_ARGUMENT;
    const uint32_t word = keystore_keyWord(store, key);
    if (word == 0 && kmmTree_find(&store->keys, key) == nullptr)
        return KMM_NOT_FOUND;
    const uint32_t keyType = kmm_typeOf(word);
    // The whole type must match: a record of another family's form would not fit the caller's.
    if (kmm_typeOf(requestClass) != keyType)
        return KMM_WRONG_CLASS;
    uint32_t rv = keystore_readMaterial(keyType, key, record, store);
    if (rv != KMM_OK)
        return rv;
    const bool secret = (requestClass & TRISK_KEY_FLAG_SECRET) != 0;
    const bool publicPart = (requestClass & TRISK_KEY_FLAG_PUBLIC) != 0;
    switch (kmm_formOfType(keyType)) {
    case KMM_FORM_SYMMETRIC:
        if (secret)
            return KMM_OK;
        // The caller discards the record; the key bytes must not stay in it.
        memset(record, 0xcc, sizeof(TRISK_SYM_KEY));
        return KMM_WRONG_CLASS;
    case KMM_FORM_RSA: {
        auto* r = static_cast<TRISK_RSA_KEY*>(record);
        if (!secret) {
            dropField(r->d);
            for (auto& number : r->further)
                dropField(number);
            r->typeAndFlags &= ~uint32_t(TRISK_KEY_FLAG_SECRET);
        } else if (!publicPart) {
            dropField(r->e);
            r->typeAndFlags &= ~uint32_t(TRISK_KEY_FLAG_PUBLIC);
        }
        return KMM_OK;
    }
    case KMM_FORM_EC: {
        auto* r = static_cast<TRISK_EC_KEY*>(record);
        if (!secret) {
            dropField(r->d);
            r->typeAndFlags &= ~uint32_t(TRISK_KEY_FLAG_SECRET);
        } else if (!publicPart) {
            dropField(r->x);
            dropField(r->y);
            r->typeAndFlags &= ~uint32_t(TRISK_KEY_FLAG_PUBLIC);
        }
        return KMM_OK;
    }
    default:
        return KMM_WRONG_CLASS;
    }
}

uint32_t KMM_protectKey(uint32_t /*sessionId*/, KMM_STORE* store, uint32_t key) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    return keystore_protect(keystore_keyWord(store, key), key, store);
}

uint32_t KMM_unprotectKey(uint32_t /*sessionId*/, KMM_STORE* store, uint32_t key) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    return keystore_unprotect(keystore_keyWord(store, key), key, store);
}

uint32_t KMM_deleteKey(uint32_t /*sessionId*/, KMM_STORE* store, uint32_t key) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    return keystore_deleteKey(key, store);
}

uint32_t KMM_lookupKey(uint32_t key, uint8_t* info, KMM_STORE* store) {
    if (store == nullptr || info == nullptr)
        return KMM_NULL_ARGUMENT;
    const KmmTreeNode* node = kmmTree_find(&store->keys, key);
    if (node == nullptr || node->value == nullptr || node->value->length != KMM_KEY_OBJECT_SIZE)
        return KMM_NOT_FOUND;
    memcpy(info, node->value->bytes + 12, KMM_KEY_INFO_SIZE);
    return KMM_OK;
}
