#include "trisk/dispatch/TriskKeyReads.h"

#include "trisk/kmm/Kmm.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Stdout.h"
#include "quandril/container/SecretWipe.h"

#include <cstring>

namespace {

TRISK_RV refusedAsymmetric() {
    qd_printf("Key ID Invaild \n");
    return TRISK_KMM_INVALID;
}

// Reads the key with the class into the caller's record of the family's form.
bool readRecord(uint32_t sessionId, uint32_t keyClass, uint32_t keyId, void* record) {
    KMM_STORE* store = trisk_keyStore();
    if (store == nullptr)
        return false;
    return KMM_readKey(sessionId, store, keyClass, keyId, record) == 0;
}

uint32_t symmetricClass(uint32_t family) {
    switch (family) {
    case TRISK_ALG_AES:
        return TRISK_CLASS_AES;
    case TRISK_ALG_ARIA:
        return TRISK_CLASS_ARIA;
    case TRISK_ALG_DES:
        return TRISK_CLASS_DES;
    case TRISK_ALG_TDES:
        return TRISK_CLASS_TDES;
    case TRISK_ALG_RC4:
        return TRISK_CLASS_RC4;
    default:
        return 0;
    }
}

} // namespace

TRISK_RV trisk_readSymmetricKey(uint32_t sessionId, uint32_t cipherFamily, uint32_t keyId, uint8_t* key,
                                uint32_t capacity, uint32_t* length) {
    uint32_t keyClass = symmetricClass(cipherFamily);
    TRISK_SYM_KEY record;
    memset(&record, 0, sizeof(record));
    if (keyClass == 0 || !readRecord(sessionId, keyClass, keyId, &record)) {
        qd_wipeSecret(&record, sizeof(record));
        qd_printf("Key ID or Algorithm Invaild \n");
        return TRISK_KMM_INVALID;
    }
    TRISK_RV rv = TRISK_OK;
    if (record.length > capacity || record.length > sizeof(record.bytes)) {
        rv = TRISK_KEY_INVALID;
    } else {
        memcpy(key, record.bytes, record.length);
        *length = record.length;
    }
    qd_wipeSecret(&record, sizeof(record));
    return rv;
}

TRISK_RV trisk_readRsaPublic(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record) {
    TRISK_RSA_KEY tmp;
    if (!readRecord(sessionId, TRISK_CLASS_RSA_PUBLIC, keyId, &tmp))
        return refusedAsymmetric();
    record->keyId = tmp.keyId;
    record->n = tmp.n;
    record->e = tmp.e;
    qd_wipeSecret(&tmp, sizeof(tmp));
    return TRISK_OK;
}

TRISK_RV trisk_readRsaSecret(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record) {
    TRISK_RSA_KEY tmp;
    if (!readRecord(sessionId, TRISK_CLASS_RSA_SECRET, keyId, &tmp)) {
        qd_wipeSecret(&tmp, sizeof(tmp));
        return refusedAsymmetric();
    }
    record->keyId = tmp.keyId;
    record->d = tmp.d;
    for (int i = 0; i < 5; ++i)
        record->further[i] = tmp.further[i];
    qd_wipeSecret(&tmp, sizeof(tmp));
    return TRISK_OK;
}

TRISK_RV trisk_readEcdhPublic(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record) {
    TRISK_EC_KEY tmp;
    if (!readRecord(sessionId, TRISK_CLASS_ECDH_PUBLIC, keyId, &tmp))
        return refusedAsymmetric();
    record->keyId = tmp.keyId;
    record->x = tmp.x;
    record->y = tmp.y;
    qd_wipeSecret(&tmp, sizeof(tmp));
    return TRISK_OK;
}

TRISK_RV trisk_readEcdhSecret(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record) {
    TRISK_EC_KEY tmp;
    if (!readRecord(sessionId, TRISK_CLASS_ECDH_SECRET, keyId, &tmp)) {
        qd_wipeSecret(&tmp, sizeof(tmp));
        return refusedAsymmetric();
    }
    record->keyId = tmp.keyId;
    record->d = tmp.d;
    qd_wipeSecret(&tmp, sizeof(tmp));
    return TRISK_OK;
}

TRISK_RV trisk_readEcPublic(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record) {
    TRISK_EC_KEY tmp;
    if (!readRecord(sessionId, TRISK_CLASS_EC_PUBLIC, keyId, &tmp))
        return refusedAsymmetric();
    record->keyId = tmp.keyId;
    record->typeAndFlags = tmp.typeAndFlags;
    record->curve = tmp.curve;
    record->x = tmp.x;
    record->y = tmp.y;
    qd_wipeSecret(&tmp, sizeof(tmp));
    return TRISK_OK;
}

TRISK_RV trisk_readEcSecret(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record) {
    TRISK_EC_KEY tmp;
    if (!readRecord(sessionId, TRISK_CLASS_EC_SECRET, keyId, &tmp)) {
        qd_wipeSecret(&tmp, sizeof(tmp));
        return refusedAsymmetric();
    }
    record->keyId = tmp.keyId;
    record->typeAndFlags = tmp.typeAndFlags;
    record->curve = tmp.curve;
    record->d = tmp.d;
    qd_wipeSecret(&tmp, sizeof(tmp));
    return TRISK_OK;
}
