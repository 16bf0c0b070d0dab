#include "trisk/dispatch/TriskDigestSignOps.h"

#include "trisk/dispatch/TriskKeyReads.h"
#include "trisk/dispatch/TriskOperation.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Heap.h"
#include "quandril/container/SecretWipe.h"

#include <cstring>

namespace {

constexpr uint32_t hashBufferBytes = 128;

bool active(int32_t state) {
    return state >= TRISK_STATE_DIGEST_INIT && state <= TRISK_STATE_VERIFY_UPDATED;
}

TRISK_SESSION* lookup(uint32_t sessionId, TRISK_RV* rv) {
    if (!trisk_isInitialized()) {
        *rv = TRISK_NOT_INITIALIZED;
        return nullptr;
    }
    TRISK_SESSION* s = trisk_findSession(sessionId);
    *rv = s == nullptr ? TRISK_SESSION_HANDLE_INVALID : TRISK_OK;
    return s;
}

// The session when its operation stands in state; otherwise null, with rv telling why.
TRISK_SESSION* lookupIn(uint32_t sessionId, int32_t state, TRISK_RV* rv) {
    TRISK_SESSION* s = lookup(sessionId, rv);
    if (s != nullptr && s->state != state) {
        *rv = TRISK_OPERATION_NOT_INITIALIZED;
        return nullptr;
    }
    return s;
}

TRISK_RV finish(TRISK_SESSION* s, TRISK_RV rv, int32_t doneState) {
    if (rv != TRISK_OK) {
        trisk_abortOperation(s);
        return rv;
    }
    trisk_releaseHolder(s);
    s->state = doneState;
    return TRISK_OK;
}

TRISK_RV digestUpdate(TRISK_SESSION* s, const uint8_t* in, uint32_t inLength) {
    return s->dispatch.digestUpdate(&s->words, s->params, s->holder, in, inLength);
}

// The key of the running signature, read by the family of its word into the matching record.
union SignatureKey {
    TRISK_RSA_KEY rsa;
    TRISK_EC_KEY ec;
};

TRISK_RV readSignatureKey(TRISK_SESSION* s, uint32_t word, SignatureKey* key) {
    memset(key, 0, sizeof(*key));
    uint32_t id = s->currentKey;
    TRISK_RV rv;
    switch (mapping_sessionField(s->words, TRISK_FIELD_ALGORITHM, word)) {
    case TRISK_ALG_RSA:
        rv = trisk_readRsaPublic(s->sessionId, id, &key->rsa);
        return rv != TRISK_OK ? rv : trisk_readRsaSecret(s->sessionId, id, &key->rsa);
    case TRISK_ALG_EC:
        rv = trisk_readEcPublic(s->sessionId, id, &key->ec);
        return rv != TRISK_OK ? rv : trisk_readEcSecret(s->sessionId, id, &key->ec);
    case TRISK_ALG_ECDH:
        rv = trisk_readEcdhPublic(s->sessionId, id, &key->ec);
        return rv != TRISK_OK ? rv : trisk_readEcdhSecret(s->sessionId, id, &key->ec);
    default:
        return TRISK_ALGORITHM_INVALID;
    }
}

// From the digest final on: hash, key, then the signature's init, update and final.
TRISK_RV signOrVerify(TRISK_SESSION* s, bool sign, uint8_t* signature, uint32_t* signatureLen,
                      const uint8_t* given, uint32_t givenLength) {
    auto* hash = static_cast<uint8_t*>(qd_malloc(hashBufferBytes));
    if (hash == nullptr)
        return TRISK_FUNCTION_FAILED;
    memset(hash, 0, hashBufferBytes);
    uint32_t hashLength = 0;
    uint32_t word = sign ? TRISK_WORD_SIGN : TRISK_WORD_VERIFY;
    SignatureKey key;
    TRISK_RV rv = s->dispatch.digestFinal(&s->words, s->params, s->holder, hash, &hashLength);
    if (rv == TRISK_OK)
        rv = readSignatureKey(s, word, &key);
    else
        memset(&key, 0, sizeof(key));
    uint32_t code = mapping_sessionField(s->words, TRISK_FIELD_KEY_SIZE, word);
    if (rv == TRISK_OK) {
        rv = sign ? s->dispatch.signInit(&s->words, s->params, s->holder, code, &key)
                  : s->dispatch.verifyInit(&s->words, s->params, s->holder, code, &key);
    }
    if (rv == TRISK_OK) {
        rv = sign ? s->dispatch.signUpdate(&s->words, s->params, s->holder, hash, hashLength, signature,
                                           signatureLen, &key)
                  : s->dispatch.verifyUpdate(&s->words, s->params, s->holder, hash, hashLength, given,
                                             givenLength, &key);
    }
    if (rv == TRISK_OK) {
        rv = sign ? s->dispatch.signFinal(&s->words, s->params, s->holder)
                  : s->dispatch.verifyFinal(&s->words, s->params, s->holder);
    }
    qd_wipeSecret(&key, sizeof(key));
    qd_free(hash);
    return rv;
}

bool ecFamily(uint32_t algorithm) {
    return algorithm == TRISK_ALG_EC || algorithm == TRISK_ALG_ECDH;
}

TRISK_RV signatureInit(uint32_t sessionId, uint32_t key, bool sign) {
    TRISK_RV rv;
    TRISK_SESSION* s = lookup(sessionId, &rv);
    if (s == nullptr)
        return rv;
    if (active(s->state))
        return TRISK_OPERATION_ACTIVE;
    uint32_t family =
        mapping_sessionField(s->words, TRISK_FIELD_ALGORITHM, sign ? TRISK_WORD_SIGN : TRISK_WORD_VERIFY);
    if (ecFamily(family) &&
        mapping_sessionField(s->words, TRISK_FIELD_ALGORITHM, TRISK_WORD_DIGEST) == TRISK_ALG_MD5)
        return TRISK_ALGORITHM_INVALID;
    rv = trisk_prepareHolder(s);
    if (rv == TRISK_OK) {
        s->currentKey = key;
        rv = s->dispatch.digestInit(&s->words, s->params, s->holder);
    }
    if (rv != TRISK_OK) {
        int32_t state = s->state;
        trisk_abortOperation(s);
        s->state = state;
        return rv;
    }
    s->state = sign ? TRISK_STATE_SIGN_INIT : TRISK_STATE_VERIFY_INIT;
    return TRISK_OK;
}

TRISK_RV signatureUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength, bool sign) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (in == nullptr)
        return TRISK_INVALID_PARAMETER;
    TRISK_RV rv;
    TRISK_SESSION* s = lookup(sessionId, &rv);
    if (s == nullptr)
        return rv;
    int32_t init = sign ? TRISK_STATE_SIGN_INIT : TRISK_STATE_VERIFY_INIT;
    int32_t updated = sign ? TRISK_STATE_SIGN_UPDATED : TRISK_STATE_VERIFY_UPDATED;
    if (s->state != init && s->state != updated)
        return TRISK_OPERATION_NOT_INITIALIZED;
    rv = digestUpdate(s, in, inLength);
    if (rv != TRISK_OK)
        return rv;
    s->state = updated;
    return TRISK_OK;
}

} // namespace

TRISK_RV C_DigestInit(uint32_t sessionId) {
    TRISK_RV rv;
    TRISK_SESSION* s = lookup(sessionId, &rv);
    if (s == nullptr)
        return rv;
    if (active(s->state))
        return TRISK_OPERATION_ACTIVE;
    rv = trisk_prepareHolder(s);
    if (rv == TRISK_OK)
        rv = s->dispatch.digestInit(&s->words, s->params, s->holder);
    if (rv != TRISK_OK) {
        int32_t state = s->state;
        trisk_abortOperation(s);
        s->state = state;
        return rv;
    }
    s->state = TRISK_STATE_DIGEST_INIT;
    return TRISK_OK;
}

TRISK_RV C_Digest(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen) {
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_DIGEST_INIT, &rv);
    if (s == nullptr)
        return rv;
    if (in == nullptr || out == nullptr || outLen == nullptr) {
        rv = TRISK_INVALID_PARAMETER;
    } else {
        rv = digestUpdate(s, in, inLength);
        if (rv == TRISK_OK)
            rv = s->dispatch.digestFinal(&s->words, s->params, s->holder, out, outLen);
    }
    return finish(s, rv, TRISK_STATE_DIGEST_DONE);
}

TRISK_RV C_DigestUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength) {
    TRISK_RV rv;
    TRISK_SESSION* s = lookup(sessionId, &rv);
    if (s == nullptr)
        return rv;
    if (s->state != TRISK_STATE_DIGEST_INIT && s->state != TRISK_STATE_DIGEST_UPDATED)
        return TRISK_OPERATION_NOT_INITIALIZED;
    if (in == nullptr)
        return TRISK_INVALID_PARAMETER;
    rv = digestUpdate(s, in, inLength);
    if (rv != TRISK_OK)
        return rv;
    s->state = TRISK_STATE_DIGEST_UPDATED;
    return TRISK_OK;
}

TRISK_RV C_DigestUpdateEmpty(uint32_t sessionId) {
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_DIGEST_INIT, &rv);
    if (s == nullptr)
        return rv;
    rv = digestUpdate(s, nullptr, 0);
    if (rv != TRISK_OK)
        return rv;
    s->state = TRISK_STATE_DIGEST_UPDATED;
    return TRISK_OK;
}

TRISK_RV C_DigestFinal(uint32_t sessionId, uint8_t* out, uint32_t* outLen) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (out == nullptr || outLen == nullptr)
        return TRISK_INVALID_PARAMETER;
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_DIGEST_UPDATED, &rv);
    if (s == nullptr)
        return rv;
    rv = s->dispatch.digestFinal(&s->words, s->params, s->holder, out, outLen);
    return finish(s, rv, TRISK_STATE_DIGEST_DONE);
}

TRISK_RV C_SignInit(uint32_t sessionId, uint32_t key) {
    return signatureInit(sessionId, key, true);
}

TRISK_RV C_VerifyInit(uint32_t sessionId, uint32_t key) {
    return signatureInit(sessionId, key, false);
}

TRISK_RV C_Sign(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* signature,
                uint32_t* signatureLen) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (in == nullptr || signature == nullptr || signatureLen == nullptr)
        return TRISK_INVALID_PARAMETER;
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_SIGN_INIT, &rv);
    if (s == nullptr)
        return rv;
    rv = digestUpdate(s, in, inLength);
    if (rv == TRISK_OK)
        rv = signOrVerify(s, true, signature, signatureLen, nullptr, 0);
    return finish(s, rv, TRISK_STATE_SIGN_DONE);
}

TRISK_RV C_SignUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength) {
    return signatureUpdate(sessionId, in, inLength, true);
}

TRISK_RV C_SignFinal(uint32_t sessionId, uint8_t* signature, uint32_t* signatureLen) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (signature == nullptr || signatureLen == nullptr)
        return TRISK_INVALID_PARAMETER;
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_SIGN_UPDATED, &rv);
    if (s == nullptr)
        return rv;
    rv = signOrVerify(s, true, signature, signatureLen, nullptr, 0);
    return finish(s, rv, TRISK_STATE_SIGN_DONE);
}

TRISK_RV C_Verify(uint32_t sessionId, const uint8_t* in, uint32_t inLength, const uint8_t* signature,
                  uint32_t signatureLength) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (in == nullptr || signature == nullptr || signatureLength == 0)
        return TRISK_INVALID_PARAMETER;
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_VERIFY_INIT, &rv);
    if (s == nullptr)
        return rv;
    rv = digestUpdate(s, in, inLength);
    if (rv == TRISK_OK)
        rv = signOrVerify(s, false, nullptr, nullptr, signature, signatureLength);
    return finish(s, rv, TRISK_STATE_VERIFY_DONE);
}

TRISK_RV C_VerifyUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength) {
    return signatureUpdate(sessionId, in, inLength, false);
}

TRISK_RV C_VerifyFinal(uint32_t sessionId, const uint8_t* signature, uint32_t signatureLength) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    if (signature == nullptr || signatureLength == 0)
        return TRISK_INVALID_PARAMETER;
    TRISK_RV rv;
    TRISK_SESSION* s = lookupIn(sessionId, TRISK_STATE_VERIFY_UPDATED, &rv);
    if (s == nullptr)
        return rv;
    rv = signOrVerify(s, false, nullptr, nullptr, signature, signatureLength);
    return finish(s, rv, TRISK_STATE_VERIFY_DONE);
}
