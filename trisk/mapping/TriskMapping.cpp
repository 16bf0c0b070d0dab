#include "trisk/mapping/TriskMapping.h"

#include "trisk/TriskApi.h"
#include "trisk/session/TriskSessions.h"

namespace {

// Parts are summed into the word, so a part with bits beyond its own field would change
// another field: each is refused with the code of the check it belongs to.
bool outside(uint32_t part, uint32_t mask) {
    return (part & ~mask) != 0;
}

bool knownType(uint32_t type) {
    return type <= TRISK_TYPE_VERIFY;
}

bool asymmetricFamily(int32_t algorithm) {
    return algorithm == int32_t(TRISK_ALG_RSA) || algorithm == int32_t(TRISK_ALG_EC) ||
           algorithm == int32_t(TRISK_ALG_ECDH);
}

TRISK_RV checkEngine(int32_t algorithm, int32_t engine) {
    if (outside(uint32_t(engine), TRISK_MASK_ENGINE))
        return TRISK_ALGORITHM_INVALID;
    if (engine == 1)
        return TRISK_ALGORITHM_INVALID;
    bool aria = algorithm == int32_t(TRISK_ALG_ARIA);
    bool ariaEngine = engine == int32_t(TRISK_ENGINE_ARIA);
    if (aria != ariaEngine)
        return TRISK_ALGORITHM_INVALID;
    return TRISK_OK;
}

TRISK_RV checkAlgorithm(uint32_t type, int32_t algorithm) {
    if (!knownType(type))
        return TRISK_MAPPING_INVALID;
    if (outside(uint32_t(algorithm), TRISK_MASK_ALGORITHM))
        return TRISK_ALGORITHM_INVALID;
    switch (type) {
    case TRISK_TYPE_CIPHER:
        return algorithm <= int32_t(TRISK_ALG_RC4) ? TRISK_OK : TRISK_ALGORITHM_INVALID;
    case TRISK_TYPE_DIGEST:
        return algorithm >= int32_t(TRISK_ALG_MD5) ? TRISK_OK : TRISK_ALGORITHM_INVALID;
    default:
        return asymmetricFamily(algorithm) ? TRISK_OK : TRISK_ALGORITHM_INVALID;
    }
}

TRISK_RV checkMode(uint32_t type, int32_t mode) {
    if (!knownType(type))
        return TRISK_MAPPING_INVALID;
    if (outside(uint32_t(mode), TRISK_MASK_MODE))
        return TRISK_MODE_INVALID;
    if (type == TRISK_TYPE_CIPHER && (mode < int32_t(TRISK_MODE_ECB) || mode > int32_t(TRISK_MODE_CTR)))
        return TRISK_MODE_INVALID;
    return TRISK_OK;
}

TRISK_RV checkKeySize(uint32_t type, int32_t algorithm, int32_t code, int32_t engine) {
    if (!knownType(type))
        return TRISK_MAPPING_INVALID;
    if (outside(uint32_t(code), TRISK_MASK_KEY_SIZE))
        return TRISK_KEY_SIZE_INVALID;
    bool ok = true;
    if (type == TRISK_TYPE_DIGEST) {
        ok = true;
    } else if (type == TRISK_TYPE_CIPHER) {
        switch (uint32_t(algorithm)) {
        case TRISK_ALG_AES:
            if (engine == int32_t(TRISK_ENGINE_CORE))
                ok = code == 192 || code == 224 || code == 240;
            else
                ok = code >= 192 && code <= 240;
            break;
        case TRISK_ALG_ARIA:
            ok = code >= 192 && code <= 240;
            break;
        case TRISK_ALG_DES:
            ok = code == 64;
            break;
        case TRISK_ALG_TDES:
            ok = code == 192 || code == 224;
            break;
        case TRISK_ALG_RC4:
            ok = code >= 16 && code <= 192 && code % 16 == 0;
            break;
        default:
            break;
        }
    } else {
        if (algorithm == int32_t(TRISK_ALG_RSA))
            ok = code == 256 || code == 272 || code == 288;
        else if (algorithm == int32_t(TRISK_ALG_EC) || algorithm == int32_t(TRISK_ALG_ECDH))
            ok = code == 208;
    }
    return ok ? TRISK_OK : TRISK_KEY_SIZE_INVALID;
}

TRISK_RV checkPadding(uint32_t type, int32_t algorithm, int32_t padding) {
    if (!knownType(type))
        return TRISK_PADDING_INVALID;
    switch (type) {
    case TRISK_TYPE_CIPHER:
        if (algorithm < int32_t(TRISK_ALG_AES) || algorithm > int32_t(TRISK_ALG_RC4))
            return TRISK_ALGORITHM_INVALID;
        if (outside(uint32_t(padding), TRISK_MASK_PADDING))
            return TRISK_PADDING_INVALID;
        return padding < int32_t(TRISK_PAD_OAEP) ? TRISK_OK : TRISK_PADDING_INVALID;
    case TRISK_TYPE_DIGEST:
        return outside(uint32_t(padding), TRISK_MASK_PADDING) ? TRISK_PADDING_INVALID : TRISK_OK;
    default:
        if (algorithm == int32_t(TRISK_ALG_RSA)) {
            if (outside(uint32_t(padding), TRISK_MASK_PADDING))
                return TRISK_PADDING_INVALID;
            return padding == int32_t(TRISK_PAD_PKCS) || padding == 0 ? TRISK_PADDING_INVALID : TRISK_OK;
        }
        if (algorithm == int32_t(TRISK_ALG_EC) || algorithm == int32_t(TRISK_ALG_ECDH))
            return outside(uint32_t(padding), TRISK_MASK_PADDING) ? TRISK_PADDING_INVALID : TRISK_OK;
        return TRISK_ALGORITHM_INVALID;
    }
}

} // namespace

uint32_t mapping_getField(uint32_t cipherWord, uint32_t asymWord, uint32_t digestWord, uint32_t signWord,
                          uint32_t verifyWord, int32_t encryptType, uint32_t field, uint32_t wordNumber) {
    (void)encryptType;
    uint32_t word;
    switch (wordNumber) {
    case TRISK_WORD_DIGEST:
        word = digestWord;
        break;
    case TRISK_WORD_CIPHER:
        word = cipherWord;
        break;
    case TRISK_WORD_ASYMMETRIC:
        word = asymWord;
        break;
    case TRISK_WORD_SIGN:
        word = signWord;
        break;
    case TRISK_WORD_VERIFY:
        word = verifyWord;
        break;
    default:
        return 0;
    }
    switch (field) {
    case TRISK_FIELD_ENGINE:
        return word & TRISK_MASK_ENGINE;
    case TRISK_FIELD_KEY_SIZE:
        return word & TRISK_MASK_KEY_SIZE;
    case TRISK_FIELD_MODE:
        return word & TRISK_MASK_MODE;
    case TRISK_FIELD_ALGORITHM:
        return word & TRISK_MASK_ALGORITHM;
    case TRISK_FIELD_PADDING:
        return word & TRISK_MASK_PADDING;
    default:
        return 0;
    }
}

uint32_t mapping_sessionField(const TRISK_SESSION_WORDS& w, uint32_t field, uint32_t wordNumber) {
    return mapping_getField(w.cipherWord, w.asymmetricWord, w.digestWord, w.signWord, w.verifyWord,
                            w.encryptType, field, wordNumber);
}

TRISK_RV mapping_validate(uint32_t padding, uint32_t type, uint32_t algorithm, uint32_t mode,
                          uint32_t keySizeCode, uint32_t engine) {
    int32_t a = int32_t(algorithm);
    TRISK_RV rv = checkEngine(a, int32_t(engine));
    if (rv == TRISK_OK)
        rv = checkAlgorithm(type, a);
    if (rv == TRISK_OK)
        rv = checkMode(type, int32_t(mode));
    if (rv == TRISK_OK)
        rv = checkKeySize(type, a, int32_t(keySizeCode), int32_t(engine));
    if (rv == TRISK_OK)
        rv = checkPadding(type, a, int32_t(padding));
    return rv;
}

TRISK_RV mapping_checkKeySize(uint32_t type, uint32_t algorithm, uint32_t keySizeCode, uint32_t engine) {
    return checkKeySize(type, int32_t(algorithm), int32_t(keySizeCode), int32_t(engine));
}

uint32_t keySizeBits(uint32_t code) {
    if (code >= 16 && code <= 192 && code % 16 == 0)
        return 32 + code / 2;
    switch (code) {
    case 208:
        return 160;
    case 224:
        return 192;
    case 240:
        return 256;
    case 256:
        return 512;
    case 272:
        return 1024;
    case 288:
        return 2048;
    default:
        return 0;
    }
}

uint32_t keySizeCodeOfBits(uint32_t bits) {
    for (uint32_t code = 16; code <= 288; code += 16) {
        if (keySizeBits(code) == bits)
            return code;
    }
    return 0;
}

uint32_t curveOfKeySizeCode(uint32_t code) {
    return code == 208 ? 709 : 0;
}

TRISK_RV C_ChangeCryptoMapping(uint32_t sessionId, uint32_t type, uint32_t algorithm, uint32_t mode,
                               uint32_t padding, uint32_t keySizeCode, uint32_t engine) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_RV rv = mapping_validate(padding, type, algorithm, mode, keySizeCode, engine);
    if (rv != TRISK_OK)
        return rv;
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    uint32_t word = algorithm + mode + padding + keySizeCode + engine;
    switch (type) {
    case TRISK_TYPE_ASYMMETRIC:
        session->words.asymmetricWord = word;
        break;
    case TRISK_TYPE_CIPHER:
        session->words.cipherWord = word;
        break;
    case TRISK_TYPE_DIGEST:
        session->words.digestWord = word;
        break;
    case TRISK_TYPE_SIGN:
        session->words.signWord = word;
        break;
    case TRISK_TYPE_VERIFY:
        session->words.verifyWord = word;
        break;
    default:
        return TRISK_MAPPING_INVALID;
    }
    return TRISK_OK;
}

TRISK_RV C_ChangeEncryptType(uint32_t sessionId, int32_t encryptType) {
    if (!trisk_isInitialized())
        return TRISK_NOT_INITIALIZED;
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    if (encryptType < 0 || encryptType > 2)
        return TRISK_INVALID_PARAMETER;
    session->words.encryptType = encryptType;
    return TRISK_OK;
}
