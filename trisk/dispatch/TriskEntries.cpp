#include "trisk/dispatch/TriskEntries.h"

#include "trisk/core/CoreAsymmetric.h"
#include "trisk/core/CoreBlockCipher.h"
#include "trisk/core/CoreHash.h"
#include "trisk/core/CoreStream.h"
#include "trisk/mapping/TriskMapping.h"

#include "platform/crt/Stdout.h"

namespace {

uint32_t algorithmOf(TRISK_W w, uint32_t word) {
    return mapping_sessionField(*w, TRISK_FIELD_ALGORITHM, word);
}
uint32_t engineOf(TRISK_W w, uint32_t word) {
    return mapping_sessionField(*w, TRISK_FIELD_ENGINE, word);
}

// The digest family of the digest word, or an error code.
TRISK_RV digestFamily(TRISK_W w, TriskHashFamily* family) {
    uint32_t algorithm = algorithmOf(w, TRISK_WORD_DIGEST);
    if (algorithm != TRISK_ALG_MD5 && algorithm != TRISK_ALG_SHA1)
        return TRISK_ALGORITHM_INVALID;
    if (engineOf(w, TRISK_WORD_DIGEST) != TRISK_ENGINE_CORE)
        return TRISK_ENGINE_INVALID;
    *family = algorithm == TRISK_ALG_MD5 ? TRISK_HASH_MD5 : TRISK_HASH_SHA1;
    return TRISK_OK;
}

enum CipherFamily { CIPHER_BLOCK, CIPHER_ARIA, CIPHER_RC4 };

TRISK_RV cipherFamily(TRISK_W w, CipherFamily* family, TriskBlockFamily* block) {
    uint32_t algorithm = algorithmOf(w, TRISK_WORD_CIPHER);
    uint32_t engine = engineOf(w, TRISK_WORD_CIPHER);
    uint32_t wanted = TRISK_ENGINE_CORE;
    switch (algorithm) {
    case TRISK_ALG_AES:
        *family = CIPHER_BLOCK;
        *block = TRISK_BLOCK_AES;
        break;
    case TRISK_ALG_DES:
        *family = CIPHER_BLOCK;
        *block = TRISK_BLOCK_DES;
        break;
    case TRISK_ALG_TDES:
        *family = CIPHER_BLOCK;
        *block = TRISK_BLOCK_TDES;
        break;
    case TRISK_ALG_ARIA:
        *family = CIPHER_ARIA;
        wanted = TRISK_ENGINE_ARIA;
        break;
    case TRISK_ALG_RC4:
        *family = CIPHER_RC4;
        break;
    default:
        return TRISK_ALGORITHM_INVALID;
    }
    return engine == wanted ? TRISK_OK : TRISK_ENGINE_INVALID;
}

TRISK_RV rsaOnly(TRISK_W w, uint32_t word) {
    if (algorithmOf(w, word) != TRISK_ALG_RSA)
        return TRISK_ALGORITHM_INVALID;
    return engineOf(w, word) == TRISK_ENGINE_CORE ? TRISK_OK : TRISK_ENGINE_INVALID;
}

// RSA or EC for sign and verify; *rsa tells which.
TRISK_RV signatureFamily(TRISK_W w, uint32_t word, bool* rsa) {
    uint32_t algorithm = algorithmOf(w, word);
    if (algorithm != TRISK_ALG_RSA && algorithm != TRISK_ALG_EC)
        return TRISK_ALGORITHM_INVALID;
    if (engineOf(w, word) != TRISK_ENGINE_CORE)
        return TRISK_ENGINE_INVALID;
    *rsa = algorithm == TRISK_ALG_RSA;
    return TRISK_OK;
}

TRISK_RV digestInit(TRISK_W w, TRISK_P, TRISK_H h) {
    TriskHashFamily family;
    TRISK_RV rv = digestFamily(w, &family);
    return rv != TRISK_OK ? rv : core_hashInit(family, h);
}

TRISK_RV digestUpdate(TRISK_W w, TRISK_P, TRISK_H h, const uint8_t* in, uint32_t inLength) {
    TriskHashFamily family;
    TRISK_RV rv = digestFamily(w, &family);
    return rv != TRISK_OK ? rv : core_hashUpdate(family, h->container, in, inLength);
}

TRISK_RV digestFinal(TRISK_W w, TRISK_P, TRISK_H h, uint8_t* out, uint32_t* outLen) {
    TriskHashFamily family;
    TRISK_RV rv = digestFamily(w, &family);
    return rv != TRISK_OK ? rv : core_hashFinal(family, h, out, outLen);
}

TRISK_RV cipherInit(TRISK_W w, TRISK_P p, TRISK_H h, const uint8_t* key, uint32_t keyLength,
                    uint32_t direction) {
    uint32_t bits = keySizeBits(mapping_sessionField(*w, TRISK_FIELD_KEY_SIZE, TRISK_WORD_CIPHER));
    if (uint64_t(keyLength) * 8 != bits) {
        qd_printf("Key Invalid. can't init operation.\n");
        return TRISK_KEY_INVALID;
    }
    CipherFamily family;
    TriskBlockFamily block = TRISK_BLOCK_AES;
    TRISK_RV rv = cipherFamily(w, &family, &block);
    if (rv != TRISK_OK)
        return rv;
    switch (family) {
    case CIPHER_BLOCK:
        return core_blockInit(block, p, h, key, keyLength, direction);
    case CIPHER_ARIA:
        return core_ariaInit(p, h->aux, key, keyLength, direction);
    default:
        return core_rc4Init(p, h, key, keyLength);
    }
}

TRISK_RV cipherUpdate(TRISK_W w, TRISK_P p, TRISK_H h, const uint8_t* in, uint32_t inLength, uint8_t* out,
                      uint32_t* outLen, uint32_t direction) {
    CipherFamily family;
    TriskBlockFamily block = TRISK_BLOCK_AES;
    TRISK_RV rv = cipherFamily(w, &family, &block);
    if (rv != TRISK_OK)
        return rv;
    switch (family) {
    case CIPHER_BLOCK:
        return core_blockRun(block, p, h->container, in, inLength, out, outLen, direction);
    case CIPHER_ARIA:
        return core_ariaRun(p, h->aux, in, inLength, out, outLen, direction);
    default:
        return core_rc4Run(p, h->container, in, inLength, out, outLen);
    }
}

TRISK_RV cipherFinal(TRISK_W w, TRISK_P p, TRISK_H h, const uint8_t* in, uint32_t inLength, uint8_t* out,
                     uint32_t* outLen, uint32_t direction) {
    CipherFamily family;
    TriskBlockFamily block = TRISK_BLOCK_AES;
    TRISK_RV rv = cipherFamily(w, &family, &block);
    if (rv != TRISK_OK)
        return rv;
    switch (family) {
    case CIPHER_BLOCK:
        return core_blockFinal(block, p, h, in, inLength, out, outLen, direction);
    case CIPHER_ARIA:
        return core_ariaFinal(h->aux);
    default:
        return core_rc4Final(h);
    }
}

TRISK_RV asymmetricInit(TRISK_W w, TRISK_P p, TRISK_H h, uint32_t direction, const TRISK_RSA_KEY*) {
    TRISK_RV rv = rsaOnly(w, TRISK_WORD_ASYMMETRIC);
    if (rv != TRISK_OK)
        return rv;
    if (direction != TRISK_DIRECTION_ENCRYPT && direction != TRISK_DIRECTION_DECRYPT)
        return TRISK_OK;
    return core_rsaInit(p, h, mapping_sessionField(*w, TRISK_FIELD_KEY_SIZE, TRISK_WORD_ASYMMETRIC));
}

TRISK_RV asymmetricRun(TRISK_W w, TRISK_P p, TRISK_H h, const uint8_t* in, uint32_t inLength, uint8_t* out,
                       uint32_t* outLen, uint32_t direction, uint32_t, const TRISK_RSA_KEY* key) {
    TRISK_RV rv = rsaOnly(w, TRISK_WORD_ASYMMETRIC);
    if (rv != TRISK_OK)
        return rv;
    return core_rsaCryptRun(p, h->container, in, inLength, out, outLen, direction, key, w->encryptType);
}

TRISK_RV asymmetricFinal(TRISK_W w, TRISK_P, TRISK_H h) {
    TRISK_RV rv = rsaOnly(w, TRISK_WORD_ASYMMETRIC);
    if (rv != TRISK_OK)
        return rv;
    return core_releaseContainer(h);
}

TRISK_RV signatureInit(TRISK_W w, TRISK_P p, TRISK_H h, uint32_t word, uint32_t keySizeCode) {
    bool rsa = false;
    TRISK_RV rv = signatureFamily(w, word, &rsa);
    if (rv != TRISK_OK)
        return rv;
    return rsa ? core_rsaInit(p, h, keySizeCode) : core_ecdsaInit(p, h);
}

TRISK_RV signatureFinal(TRISK_W w, TRISK_H h, uint32_t word) {
    bool rsa = false;
    TRISK_RV rv = signatureFamily(w, word, &rsa);
    if (rv != TRISK_OK)
        return rv;
    return core_releaseContainer(h);
}

TRISK_RV signInit(TRISK_W w, TRISK_P p, TRISK_H h, uint32_t keySizeCode, const void*) {
    return signatureInit(w, p, h, TRISK_WORD_SIGN, keySizeCode);
}

TRISK_RV signUpdate(TRISK_W w, TRISK_P p, TRISK_H h, const uint8_t* hash, uint32_t hashLength,
                    uint8_t* signature, uint32_t* signatureLen, const void* key) {
    bool rsa = false;
    TRISK_RV rv = signatureFamily(w, TRISK_WORD_SIGN, &rsa);
    if (rv != TRISK_OK)
        return rv;
    if (rsa)
        return core_rsaSignRun(p, h->container, hash, hashLength, signature, signatureLen,
                               static_cast<const TRISK_RSA_KEY*>(key));
    return core_ecdsaSignRun(p, h->container, hash, hashLength, signature, signatureLen,
                             static_cast<const TRISK_EC_KEY*>(key));
}

TRISK_RV signFinal(TRISK_W w, TRISK_P, TRISK_H h) {
    return signatureFinal(w, h, TRISK_WORD_SIGN);
}

TRISK_RV verifyInit(TRISK_W w, TRISK_P p, TRISK_H h, uint32_t keySizeCode, const void*) {
    return signatureInit(w, p, h, TRISK_WORD_VERIFY, keySizeCode);
}

TRISK_RV verifyUpdate(TRISK_W w, TRISK_P p, TRISK_H h, const uint8_t* hash, uint32_t hashLength,
                      const uint8_t* signature, uint32_t signatureLength, const void* key) {
    bool rsa = false;
    TRISK_RV rv = signatureFamily(w, TRISK_WORD_VERIFY, &rsa);
    if (rv != TRISK_OK)
        return rv;
    if (rsa)
        return core_rsaVerifyRun(p, h->container, hash, hashLength, signature, signatureLength,
                                 static_cast<const TRISK_RSA_KEY*>(key));
    return core_ecdsaVerifyRun(p, h->container, hash, hashLength, signature, signatureLength,
                               static_cast<const TRISK_EC_KEY*>(key));
}

TRISK_RV verifyFinal(TRISK_W w, TRISK_P, TRISK_H h) {
    return signatureFinal(w, h, TRISK_WORD_VERIFY);
}

} // namespace

void trisk_fillDispatch(TRISK_DISPATCH* d) {
    d->digestInit = digestInit;
    d->digestUpdate = digestUpdate;
    d->digestFinal = digestFinal;
    d->cipherInit = cipherInit;
    d->cipherUpdate = cipherUpdate;
    d->cipherFinal = cipherFinal;
    d->asymmetricInit = asymmetricInit;
    d->asymmetricRun = asymmetricRun;
    d->asymmetricFinal = asymmetricFinal;
    d->signInit = signInit;
    d->signUpdate = signUpdate;
    d->signFinal = signFinal;
    d->verifyInit = verifyInit;
    d->verifyUpdate = verifyUpdate;
    d->verifyFinal = verifyFinal;
}
