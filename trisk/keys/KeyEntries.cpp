#include "trisk/keys/KeyEntries.h"

#include "trisk/TriskApi.h"
#include "trisk/dispatch/TriskKeyReads.h"
#include "trisk/dispatch/TriskOperation.h"
#include "trisk/keys/KeyImages.h"
#include "trisk/keys/KeyPairGen.h"
#include "trisk/kmm/KeyStoreFile.h"
#include "trisk/kmm/Kmm.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Heap.h"
#include "platform/crt/Stdout.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/ec/EcCurveTable.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t field(const TRISK_SESSION* session, uint32_t which, uint32_t word) {
    return mapping_sessionField(session->words, which, word);
}

uint32_t symmetricClassOf(uint32_t family) {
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

uint32_t pairClassOf(uint32_t family) {
    switch (family) {
    case TRISK_ALG_RSA:
        return TRISK_CLASS_RSA_PAIR;
    case TRISK_ALG_EC:
        return TRISK_CLASS_EC_PAIR;
    case TRISK_ALG_ECDH:
        return TRISK_CLASS_ECDH_PAIR;
    default:
        return 0;
    }
}

TRISK_RV refusedKey() {
    qd_printf("Key ID Invaild \n");
    return TRISK_KMM_INVALID;
}

// Reads the RSA key's public and then its secret part into one cleared record.
TRISK_RV readRsaPair(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record) {
    memset(record, 0, sizeof(*record));
    TRISK_RV rv = trisk_readRsaPublic(sessionId, keyId, record);
    if (rv == TRISK_OK)
        rv = trisk_readRsaSecret(sessionId, keyId, record);
    return rv;
}

// The RSA step of a key transport: init, run and final with the session's holder; the holder is
// left with no container and no auxiliary block whatever happens.
TRISK_RV runRsa(TRISK_SESSION* session, uint32_t direction, uint32_t keyPart, const TRISK_RSA_KEY* key,
                const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen) {
    trisk_fillOpParams(session);
    TRISK_RV rv = trisk_prepareHolder(session);
    if (rv == TRISK_OK)
        rv = session->dispatch.asymmetricInit(&session->words, session->params, session->holder, direction,
                                              key);
    if (rv == TRISK_OK)
        rv = session->dispatch.asymmetricRun(&session->words, session->params, session->holder, in, inLength,
                                             out, outLen, direction, keyPart, key);
    if (rv == TRISK_OK)
        rv = session->dispatch.asymmetricFinal(&session->words, session->params, session->holder);
    if (session->holder != nullptr && session->holder->container != nullptr) {
        destroy_QuandrilContainer(session->holder->container);
        session->holder->container = nullptr;
    }
    trisk_releaseHolder(session);
    return rv;
}

TRISK_RV exportPublic(uint32_t sessionId, uint32_t family, uint32_t key, uint8_t* out, uint32_t* outLen) {
    switch (family) {
    case TRISK_ALG_RSA: {
        TRISK_RSA_KEY record;
        memset(&record, 0, sizeof(record));
        const TRISK_RV rv = trisk_readRsaPublic(sessionId, key, &record);
        if (rv == TRISK_OK) {
            trisk_rsaImageOut(record, out);
            *outLen = TRISK_RSA_IMAGE_SIZE;
        }
        qd_wipeSecret(&record, sizeof(record));
        return rv;
    }
    case TRISK_ALG_ECDH:
    case TRISK_ALG_EC: {
        TRISK_EC_KEY record;
        memset(&record, 0, sizeof(record));
        const TRISK_RV rv = family == TRISK_ALG_ECDH ? trisk_readEcdhPublic(sessionId, key, &record)
                                                     : trisk_readEcPublic(sessionId, key, &record);
        if (rv == TRISK_OK) {
            trisk_ecImageOut(record, out);
            *outLen = TRISK_EC_IMAGE_SIZE;
        }
        qd_wipeSecret(&record, sizeof(record));
        return rv;
    }
    default:
        return TRISK_ALGORITHM_INVALID;
    }
}

TRISK_RV wrapUnderRsa(TRISK_SESSION* session, uint32_t wrappingKey, uint32_t key, uint8_t* out,
                      uint32_t* outLen) {
    session->currentKey = wrappingKey;
    const uint32_t keyBytes = keySizeBits(field(session, TRISK_FIELD_KEY_SIZE, TRISK_WORD_CIPHER)) / 8;
    auto* buffer = static_cast<uint8_t*>(qd_malloc(keyBytes != 0 ? keyBytes : 1));
    if (buffer == nullptr)
        return TRISK_FUNCTION_FAILED;
    memset(buffer, 0, keyBytes != 0 ? keyBytes : 1);
    uint32_t stored = 0;
    TRISK_RV rv =
        trisk_readSymmetricKey(session->sessionId, field(session, TRISK_FIELD_ALGORITHM, TRISK_WORD_CIPHER),
                               key, buffer, keyBytes, &stored);
    if (rv == TRISK_OK && field(session, TRISK_FIELD_ALGORITHM, TRISK_WORD_ASYMMETRIC) != TRISK_ALG_RSA)
        rv = TRISK_ALGORITHM_INVALID;
    TRISK_RSA_KEY record;
    memset(&record, 0, sizeof(record));
    if (rv == TRISK_OK)
        rv = readRsaPair(session->sessionId, wrappingKey, &record);
    if (rv == TRISK_OK)
        rv = runRsa(session, TRISK_DIRECTION_ENCRYPT, TRISK_KEY_PART_PUBLIC, &record, buffer, keyBytes, out,
                    outLen);
    qd_wipeSecret(&record, sizeof(record));
    qd_wipeSecret(buffer, keyBytes != 0 ? keyBytes : 1);
    qd_free(buffer);
    return rv;
}

} // namespace

TRISK_RV KMM_importKey(uint32_t sessionId, uint32_t family, const void* record, uint32_t length,
                       uint32_t* newKey) {
    if (record == nullptr || length == 0)
        return TRISK_KEY_INVALID;
    KMM_STORE* store = trisk_keyStore();
    uint32_t id = 0;
    uint32_t stored = KMM_OK;
    const uint32_t symmetricClass = symmetricClassOf(family);
    if (symmetricClass != 0) {
        TRISK_SYM_KEY key;
        memset(&key, 0, sizeof(key));
        if (length > sizeof(key.bytes))
            return TRISK_KEY_INVALID;
        key.typeAndFlags = symmetricClass;
        key.length = length;
        memcpy(key.bytes, record, length);
        stored = KMM_storeKey(sessionId, store, symmetricClass, &key, &id);
        qd_wipeSecret(&key, sizeof(key));
    } else if (family == TRISK_ALG_RSA) {
        if (length != sizeof(TRISK_RSA_KEY))
            return TRISK_KEY_INVALID;
        TRISK_RSA_KEY key;
        memcpy(&key, record, sizeof(key));
        stored = KMM_storeKey(sessionId, store, TRISK_CLASS_RSA_PUBLIC, &key, &id);
        qd_wipeSecret(&key, sizeof(key));
    } else if (family == TRISK_ALG_EC || family == TRISK_ALG_ECDH) {
        if (length != sizeof(TRISK_EC_KEY))
            return TRISK_KEY_INVALID;
        TRISK_EC_KEY key;
        memcpy(&key, record, sizeof(key));
        stored =
            KMM_storeKey(sessionId, store,
                         family == TRISK_ALG_EC ? TRISK_CLASS_EC_PUBLIC : TRISK_CLASS_ECDH_PUBLIC, &key, &id);
        qd_wipeSecret(&key, sizeof(key));
    } else {
        return TRISK_ALGORITHM_INVALID;
    }
    if (stored != KMM_OK)
        return TRISK_FUNCTION_FAILED;
    if (newKey != nullptr)
        *newKey = id;
    return TRISK_OK;
}

namespace {

// A new key of the size and algorithm the session's settings word names; classOf maps the algorithm.
TRISK_RV generateFromSettings(uint32_t sessionId, uint32_t* newKey, uint32_t word,
                              uint32_t (*classOf)(uint32_t)) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    const uint32_t bits = keySizeBits(field(session, TRISK_FIELD_KEY_SIZE, word));
    if (bits == 0)
        return TRISK_KEY_SIZE_INVALID;
    if (newKey == nullptr)
        return TRISK_INVALID_PARAMETER;
    // Engine 0 passes the mapping check, but no key bytes come from it.
    if (word == TRISK_WORD_CIPHER && !trisk_engineMakesKeyBytes(field(session, TRISK_FIELD_ENGINE, word)))
        return TRISK_ENGINE_INVALID;
    uint32_t id = 0;
    if (KMM_generateKey(sessionId, trisk_keyStore(), classOf(field(session, TRISK_FIELD_ALGORITHM, word)),
                        bits, &id) != KMM_OK)
        return TRISK_FUNCTION_FAILED;
    *newKey = id;
    session->currentKey = id;
    return TRISK_OK;
}

} // namespace

TRISK_RV C_GenerateKeyPair(uint32_t sessionId, uint32_t* newKey) {
    return generateFromSettings(sessionId, newKey, TRISK_WORD_ASYMMETRIC, pairClassOf);
}

TRISK_RV C_GenerateKey(uint32_t sessionId, uint32_t* newKey) {
    return generateFromSettings(sessionId, newKey, TRISK_WORD_CIPHER, symmetricClassOf);
}

TRISK_RV C_WrapKey(uint32_t sessionId, uint32_t wrappingKey, uint32_t key, uint8_t* out, uint32_t* outLen) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (out == nullptr || outLen == nullptr)
        return TRISK_INVALID_PARAMETER;
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (wrappingKey == 0)
        return exportPublic(sessionId, field(session, TRISK_FIELD_ALGORITHM, TRISK_WORD_ASYMMETRIC), key, out,
                            outLen);
    return wrapUnderRsa(session, wrappingKey, key, out, outLen);
}

TRISK_RV C_UnwrapKey(uint32_t sessionId, uint32_t unwrappingKey, uint8_t* data, uint32_t length,
                     uint32_t* newKey) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (data == nullptr || newKey == nullptr || length == 0)
        return TRISK_INVALID_PARAMETER;
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    const int32_t encryptType = session->words.encryptType;
    const uint32_t cipherFamily = field(session, TRISK_FIELD_ALGORITHM, TRISK_WORD_CIPHER);
    const uint32_t asymFamily = field(session, TRISK_FIELD_ALGORITHM, TRISK_WORD_ASYMMETRIC);
    if (encryptType == 0) {
        const uint32_t code = length <= 0x1FFFFFFFu ? keySizeCodeOfBits(length * 8) : 0;
        if (mapping_checkKeySize(TRISK_TYPE_CIPHER, cipherFamily, code,
                                 field(session, TRISK_FIELD_ENGINE, TRISK_WORD_CIPHER)) != TRISK_OK)
            return TRISK_KEY_SIZE_INVALID;
    }
    uint32_t id = 0;
    TRISK_RV rv;
    if (unwrappingKey == 0) {
        if (encryptType == 0) {
            rv = KMM_importKey(sessionId, cipherFamily, data, length, &id);
        } else {
            if (asymFamily == TRISK_ALG_RSA) {
                if (length != TRISK_RSA_IMAGE_SIZE || !trisk_rsaImageValid(data))
                    return TRISK_KEY_SIZE_INVALID;
                trisk_rsaImageToHost(data);
            } else if (asymFamily == TRISK_ALG_EC || asymFamily == TRISK_ALG_ECDH) {
                // Every length word is checked before anything of the image is converted or copied.
                if (length != TRISK_EC_IMAGE_SIZE || !trisk_ecImageValid(data))
                    return TRISK_KEY_SIZE_INVALID;
                trisk_ecImageToHost(data);
            } else {
                return TRISK_ALGORITHM_INVALID;
            }
            rv = KMM_importKey(sessionId, asymFamily, data, length, &id);
            if (rv == TRISK_OK)
                memcpy(data, &id, 4);
        }
    } else {
        session->currentKey = unwrappingKey;
        if (encryptType == 0)
            return TRISK_KEY_INVALID;
        if (asymFamily != TRISK_ALG_RSA)
            return TRISK_ALGORITHM_INVALID;
        TRISK_RSA_KEY record;
        rv = readRsaPair(sessionId, unwrappingKey, &record);
        uint8_t plain[512];
        uint32_t plainLength = 0;
        memset(plain, 0, sizeof(plain));
        if (rv == TRISK_OK)
            rv = runRsa(session, TRISK_DIRECTION_DECRYPT, TRISK_KEY_PART_PRIVATE, &record, data, length,
                        plain, &plainLength);
        if (rv == TRISK_OK)
            rv = plainLength <= sizeof(plain)
                     ? KMM_importKey(sessionId, cipherFamily, plain, plainLength, &id)
                     : TRISK_FUNCTION_FAILED;
        qd_wipeSecret(plain, sizeof(plain));
        qd_wipeSecret(&record, sizeof(record));
    }
    if (rv == TRISK_OK)
        *newKey = id;
    return rv;
}

TRISK_RV C_DeriveKeyEx(uint32_t sessionId, uint32_t ownKeyPair, uint32_t peerKey, uint32_t keySizeCode,
                       uint32_t* newKey) {
    if (newKey == nullptr || ownKeyPair == 0 || peerKey == 0)
        return TRISK_INVALID_PARAMETER;
    if (trisk_findSession(sessionId) == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (keySizeCode != 192 && keySizeCode != 224 && keySizeCode != 240)
        return TRISK_KEY_SIZE_INVALID;
    const uint32_t keyLength = keySizeBits(keySizeCode) / 8;
    if (keyLength >= 36)
        return TRISK_KEY_SIZE_INVALID;

    TRISK_EC_KEY own;
    TRISK_EC_KEY peer;
    memset(&own, 0, sizeof(own));
    memset(&peer, 0, sizeof(peer));
    TRISK_RV rv = trisk_readEcdhSecret(sessionId, ownKeyPair, &own);
    if (rv == TRISK_OK)
        rv = trisk_readEcdhPublic(sessionId, peerKey, &peer);
    // The shared-secret step takes exactly 20-byte values; a key of other sizes cannot be used.
    if (rv == TRISK_OK && (own.d.length != 20 || peer.x.length != 20 || peer.y.length != 20))
        rv = TRISK_KEY_INVALID;

    QuandrilContainer* container = nullptr;
    if (rv == TRISK_OK) {
        container = create_QuandrilContainer(QD_ALG_ECDH);
        if (container == nullptr)
            rv = TRISK_FUNCTION_FAILED;
    }
    if (rv == TRISK_OK)
        rv = trisk_setCurve(container, EC_ID_SECP160R1);

    uint8_t peerPublic[40];
    uint8_t secret[32];
    uint8_t key[36];
    memset(peerPublic, 0, sizeof(peerPublic));
    memset(secret, 0, sizeof(secret));
    memset(key, 0, sizeof(key));
    if (rv == TRISK_OK) {
        memcpy(peerPublic, peer.x.value, 20);
        memcpy(peerPublic + 20, peer.y.value, 20);
        rv =
            Velm_generateDHKey(TRISK_ENGINE_CORE, container, peerPublic, own.d.value, secret, sizeof(secret));
        if (rv != TRISK_OK)
            rv = TRISK_FUNCTION_FAILED;
    }
    if (rv == TRISK_OK) {
        const uint8_t* mask = trisk_derivationMask();
        if (keyLength <= 20) {
            memcpy(key, secret, keyLength);
        } else {
            memcpy(key, secret, 20);
            for (uint32_t i = 0; i < keyLength - 20; ++i)
                key[20 + i] = uint8_t(secret[i] ^ mask[i]);
        }
        uint32_t id = 0;
        rv = KMM_importKey(sessionId, TRISK_ALG_AES, key, keyLength, &id);
        if (rv == TRISK_OK)
            *newKey = id;
    }
    qd_wipeSecret(secret, sizeof(secret));
    qd_wipeSecret(key, sizeof(key));
    qd_wipeSecret(&own, sizeof(own));
    if (container != nullptr)
        destroy_QuandrilContainer(container);
    return rv;
}

TRISK_RV C_DeriveKey(uint32_t sessionId, uint32_t ownKeyPair, uint32_t peerKey, uint32_t* newKey) {
    return C_DeriveKeyEx(sessionId, ownKeyPair, peerKey, 192, newKey);
}

TRISK_RV C_DeleteKey(uint32_t sessionId, uint32_t key) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (trisk_findSession(sessionId) == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (KMM_deleteKey(sessionId, trisk_keyStore(), key) != KMM_OK)
        return refusedKey();
    return TRISK_OK;
}

TRISK_RV C_SaveKeyStore(uint32_t sessionId, const char* fileName) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (fileName == nullptr)
        return TRISK_INVALID_PARAMETER;
    FILE* file = fopen(fileName, "wb");
    if (file == nullptr)
        return TRISK_FUNCTION_FAILED;
    const uint32_t saved = KMM_saveFile(sessionId, trisk_keyStore(), file);
    const bool closed = fclose(file) == 0;
    return saved == KMM_OK && closed ? TRISK_OK : TRISK_FUNCTION_FAILED;
}

TRISK_RV C_LoadKeyStore(uint32_t sessionId, const char* fileName) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (fileName == nullptr)
        return TRISK_INVALID_PARAMETER;
    FILE* file = fopen(fileName, "rb");
    if (file == nullptr)
        return TRISK_FUNCTION_FAILED;
    const uint32_t loaded = KMM_loadFile(sessionId, trisk_keyStore(), file);
    fclose(file);
    return loaded == KMM_OK ? TRISK_OK : TRISK_FUNCTION_FAILED;
}
