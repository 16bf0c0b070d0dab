#include "trisk/dispatch/TriskCipherOps.h"

#include "trisk/dispatch/TriskKeyReads.h"
#include "trisk/dispatch/TriskOperation.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include "quandril/container/SecretWipe.h"

#include <cstring>

namespace {

bool active(int32_t state) {
    return state >= TRISK_STATE_DIGEST_INIT && state <= TRISK_STATE_VERIFY_UPDATED;
}

uint32_t directionOf(bool encrypt) {
    return encrypt ? TRISK_DIRECTION_ENCRYPT : TRISK_DIRECTION_DECRYPT;
}

bool asymmetricIsRsa(const TRISK_SESSION* s) {
    return mapping_sessionField(s->words, TRISK_FIELD_ALGORITHM, TRISK_WORD_ASYMMETRIC) == TRISK_ALG_RSA;
}

// Public then secret part of the key into one record.
TRISK_RV readRsaPair(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record) {
    memset(record, 0, sizeof(*record));
    TRISK_RV rv = trisk_readRsaPublic(sessionId, keyId, record);
    if (rv == TRISK_OK)
        rv = trisk_readRsaSecret(sessionId, keyId, record);
    return rv;
}

// A failed init leaves the state it found and nothing of its own behind.
TRISK_RV failInit(TRISK_SESSION* s, TRISK_RV rv) {
    int32_t state = s->state;
    trisk_abortOperation(s);
    s->state = state;
    return rv;
}

TRISK_RV symmetricInit(TRISK_SESSION* s, uint32_t key, bool encrypt) {
    uint32_t bits = keySizeBits(s->params->keySizeCode);
    if (bits == 0)
        return encrypt ? TRISK_KEY_SIZE_INVALID : TRISK_FUNCTION_FAILED;
    // The longest key-size code is 2048 bits: the key bytes fit the stack, no allocation per
    // operation (the scan decrypts every block under its own init).
    uint8_t buffer[2048 / 8];
    uint32_t capacity = bits / 8;
    if (capacity > sizeof(buffer))
        return TRISK_FUNCTION_FAILED;
    s->currentKey = key;
    uint32_t length = 0;
    uint32_t family = mapping_sessionField(s->words, TRISK_FIELD_ALGORITHM, TRISK_WORD_CIPHER);
    TRISK_RV rv = trisk_readSymmetricKey(s->sessionId, family, key, buffer, capacity, &length);
    if (rv == TRISK_OK)
        rv = s->dispatch.cipherInit(&s->words, s->params, s->holder, buffer, length, directionOf(encrypt));
    qd_wipeSecret(buffer, capacity);
    return rv;
}

TRISK_RV asymmetricInit(TRISK_SESSION* s, uint32_t key, bool encrypt) {
    s->currentKey = key;
    TRISK_RSA_KEY record;
    TRISK_RV rv = readRsaPair(s->sessionId, key, &record);
    if (rv == TRISK_OK)
        rv = s->dispatch.asymmetricInit(&s->words, s->params, s->holder, directionOf(encrypt), &record);
    qd_wipeSecret(&record, sizeof(record));
    return rv;
}

TRISK_RV cryptInit(uint32_t sessionId, uint32_t key, bool encrypt) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_SESSION* s = trisk_findSession(sessionId);
    if (s == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (active(s->state))
        return TRISK_OPERATION_ACTIVE;
    bool symmetric = s->words.encryptType == 0;
    if (!symmetric && !asymmetricIsRsa(s))
        return TRISK_ALGORITHM_INVALID;
    trisk_fillOpParams(s);
    TRISK_RV rv = trisk_prepareHolder(s);
    if (rv == TRISK_OK)
        rv = symmetric ? symmetricInit(s, key, encrypt) : asymmetricInit(s, key, encrypt);
    if (rv != TRISK_OK)
        return failInit(s, rv);
    s->state = encrypt ? TRISK_STATE_ENCRYPT_INIT : TRISK_STATE_DECRYPT_INIT;
    return TRISK_OK;
}

bool parametersMissing(const uint8_t* in, uint32_t inLength, const uint8_t* out, const uint32_t* outLen,
                       bool encrypt) {
    if (in == nullptr || out == nullptr || outLen == nullptr)
        return true;
    return encrypt ? inLength == 0 : inLength < 16;
}

// The RSA step of a run: the current key's parts, then the run entry.
TRISK_RV asymmetricRun(TRISK_SESSION* s, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                       bool encrypt) {
    if (!asymmetricIsRsa(s))
        return TRISK_ALGORITHM_INVALID;
    TRISK_RSA_KEY record;
    TRISK_RV rv = readRsaPair(s->sessionId, s->currentKey, &record);
    if (rv == TRISK_OK)
        rv = s->dispatch.asymmetricRun(&s->words, s->params, s->holder, in, inLength, out, outLen,
                                       directionOf(encrypt),
                                       encrypt ? TRISK_KEY_PART_PUBLIC : TRISK_KEY_PART_PRIVATE, &record);
    qd_wipeSecret(&record, sizeof(record));
    return rv;
}

TRISK_RV finishOperation(TRISK_SESSION* s, TRISK_RV rv, int32_t doneState) {
    if (rv != TRISK_OK) {
        trisk_abortOperation(s);
        return rv;
    }
    trisk_releaseHolder(s);
    s->state = doneState;
    return TRISK_OK;
}

TRISK_RV cryptSingle(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                     bool encrypt) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_SESSION* s = trisk_findSession(sessionId);
    if (s == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (s->state != (encrypt ? TRISK_STATE_ENCRYPT_INIT : TRISK_STATE_DECRYPT_INIT))
        return TRISK_OPERATION_NOT_INITIALIZED;
    TRISK_RV rv;
    if (parametersMissing(in, inLength, out, outLen, encrypt)) {
        rv = TRISK_INVALID_PARAMETER;
    } else if (s->words.encryptType == 0) {
        uint32_t direction = directionOf(encrypt);
        *outLen = 0;
        rv = s->dispatch.cipherUpdate(&s->words, s->params, s->holder, in, inLength, out, outLen, direction);
        if (rv == TRISK_OK)
            rv = s->dispatch.cipherFinal(&s->words, s->params, s->holder, in, inLength, out, outLen,
                                         direction);
    } else {
        rv = asymmetricRun(s, in, inLength, out, outLen, encrypt);
        if (rv == TRISK_OK)
            rv = s->dispatch.asymmetricFinal(&s->words, s->params, s->holder);
    }
    return finishOperation(s, rv, encrypt ? TRISK_STATE_ENCRYPT_DONE : TRISK_STATE_DECRYPT_DONE);
}

TRISK_RV cryptUpdate(TRISK_SESSION* s, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                     bool encrypt) {
    TRISK_RV rv;
    if (s->words.encryptType == 0) {
        *outLen = 0;
        rv = s->dispatch.cipherUpdate(&s->words, s->params, s->holder, in, inLength, out, outLen,
                                      directionOf(encrypt));
    } else {
        rv = asymmetricRun(s, in, inLength, out, outLen, encrypt);
    }
    if (rv != TRISK_OK)
        return rv;
    s->state = encrypt ? TRISK_STATE_ENCRYPT_UPDATED : TRISK_STATE_DECRYPT_UPDATED;
    return TRISK_OK;
}

TRISK_RV cryptFinal(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                    bool encrypt) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_SESSION* s = trisk_findSession(sessionId);
    if (s == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (s->state != (encrypt ? TRISK_STATE_ENCRYPT_UPDATED : TRISK_STATE_DECRYPT_UPDATED))
        return TRISK_OPERATION_NOT_INITIALIZED;
    TRISK_RV rv;
    if (parametersMissing(in, inLength, out, outLen, encrypt)) {
        rv = TRISK_INVALID_PARAMETER;
    } else if (s->words.encryptType == 0) {
        *outLen = 0;
        rv = s->dispatch.cipherFinal(&s->words, s->params, s->holder, in, inLength, out, outLen,
                                     directionOf(encrypt));
    } else {
        rv = s->dispatch.asymmetricFinal(&s->words, s->params, s->holder);
    }
    return finishOperation(s, rv, encrypt ? TRISK_STATE_ENCRYPT_DONE : TRISK_STATE_DECRYPT_DONE);
}

} // namespace

TRISK_RV C_EncryptInit(uint32_t sessionId, uint32_t key) {
    return cryptInit(sessionId, key, true);
}

TRISK_RV C_DecryptInit(uint32_t sessionId, uint32_t key) {
    return cryptInit(sessionId, key, false);
}

TRISK_RV C_Encrypt(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen) {
    return cryptSingle(sessionId, in, inLength, out, outLen, true);
}

TRISK_RV C_Decrypt(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen) {
    return cryptSingle(sessionId, in, inLength, out, outLen, false);
}

TRISK_RV C_EncryptUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t* outLen) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (parametersMissing(in, inLength, out, outLen, true))
        return TRISK_INVALID_PARAMETER;
    TRISK_SESSION* s = trisk_findSession(sessionId);
    if (s == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (s->state != TRISK_STATE_ENCRYPT_INIT && s->state != TRISK_STATE_ENCRYPT_UPDATED)
        return TRISK_OPERATION_NOT_INITIALIZED;
    return cryptUpdate(s, in, inLength, out, outLen, true);
}

TRISK_RV C_DecryptUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t* outLen) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_SESSION* s = trisk_findSession(sessionId);
    if (s == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (s->state != TRISK_STATE_DECRYPT_INIT && s->state != TRISK_STATE_DECRYPT_UPDATED)
        return TRISK_OPERATION_NOT_INITIALIZED;
    if (parametersMissing(in, inLength, out, outLen, false))
        return TRISK_INVALID_PARAMETER;
    return cryptUpdate(s, in, inLength, out, outLen, false);
}

TRISK_RV C_EncryptFinal(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                        uint32_t* outLen) {
    return cryptFinal(sessionId, in, inLength, out, outLen, true);
}

TRISK_RV C_DecryptFinal(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                        uint32_t* outLen) {
    return cryptFinal(sessionId, in, inLength, out, outLen, false);
}
