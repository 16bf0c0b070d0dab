// The Trisk function interface: a token-style plain function API. Sessions are named by
// unsigned ids, keys by the ids the key manager issues; every entry point answers a TRISK_RV,
// 0 for success. This header holds what the entry points share (result codes, mapping words,
// key records, the session table and its dispatch); each entry point is declared by the header
// of the source that defines it: session/TriskSessions.h, mapping/TriskMapping.h,
// dispatch/TriskCipherOps.h, dispatch/TriskDigestSignOps.h and keys/KeyEntries.h.
#pragma once

#include <cstdint>

#include "quandril/container/QuandrilContainer.h"

// ---------------------------------------------------------------------------------------------
// Result codes

typedef uint32_t TRISK_RV;

enum : TRISK_RV {
    TRISK_OK = 0,
    TRISK_FUNCTION_FAILED = 5,
    TRISK_FUNCTION_NOT_SUPPORTED = 6,
    TRISK_PADDING_INVALID = 7,
    TRISK_ALGORITHM_INVALID = 8,
    TRISK_ENGINE_INVALID = 9,
    TRISK_MODE_INVALID = 10,
    TRISK_KEY_SIZE_INVALID = 11,
    TRISK_MAPPING_INVALID = 12,
    TRISK_KMM_INVALID = 13,
    TRISK_KEY_INVALID = 14,
    TRISK_OPERATION_ACTIVE = 144,
    TRISK_OPERATION_NOT_INITIALIZED = 145,
    TRISK_TOO_MANY_SESSIONS = 177,
    TRISK_SESSION_HANDLE_INVALID = 179,
    TRISK_NOT_INITIALIZED = 400,
    TRISK_ALREADY_INITIALIZED = 401,
    TRISK_INVALID_PARAMETER = 416,
};

// ---------------------------------------------------------------------------------------------
// Crypto-mapping words: each field keeps its own bit position (masked, never shifted).

enum : uint32_t {
    TRISK_MASK_ENGINE = 0x0000000F,
    TRISK_MASK_KEY_SIZE = 0x00000FF0,
    TRISK_MASK_MODE = 0x0000F000,
    TRISK_MASK_ALGORITHM = 0x00FF0000,
    TRISK_MASK_PADDING = 0x0F000000,
};

enum : uint32_t {
    TRISK_ENGINE_CORE = 2,
    TRISK_ENGINE_ARIA = 3,
};

enum : uint32_t {
    TRISK_ALG_AES = 0x10000,
    TRISK_ALG_ARIA = 0x20000,
    TRISK_ALG_DES = 0x30000,
    TRISK_ALG_TDES = 0x40000,
    TRISK_ALG_RC4 = 0x50000,
    TRISK_ALG_RSA = 0x60000,
    TRISK_ALG_EC = 0x80000,
    TRISK_ALG_ECDH = 0x90000,
    TRISK_ALG_MD5 = 0xA0000,
    TRISK_ALG_SHA1 = 0xB0000,
};

enum : uint32_t {
    TRISK_MODE_ECB = 0x1000,
    TRISK_MODE_CBC = 0x2000,
    TRISK_MODE_CFB = 0x3000,
    TRISK_MODE_OFB = 0x4000,
    TRISK_MODE_CTR = 0x5000,
};

enum : uint32_t {
    TRISK_PAD_DEFAULT = 0,
    TRISK_PAD_NONE = 0x1000000, // cipher word; with RSA: raw RSA
    TRISK_PAD_PKCS = 0x2000000,
    TRISK_PAD_OAEP = 0x3000000,
};

// Operation type numbers of C_ChangeCryptoMapping.
enum : uint32_t {
    TRISK_TYPE_ASYMMETRIC = 0,
    TRISK_TYPE_CIPHER = 1,
    TRISK_TYPE_DIGEST = 2,
    TRISK_TYPE_SIGN = 3,
    TRISK_TYPE_VERIFY = 4,
};

// Word numbers and field numbers of mapping_getField.
enum : uint32_t {
    TRISK_WORD_DIGEST = 1,
    TRISK_WORD_CIPHER = 2,
    TRISK_WORD_ASYMMETRIC = 3,
    TRISK_WORD_SIGN = 4,
    TRISK_WORD_VERIFY = 5,
};
enum : uint32_t {
    TRISK_FIELD_ENGINE = 0,
    TRISK_FIELD_KEY_SIZE = 1,
    TRISK_FIELD_MODE = 2,
    TRISK_FIELD_ALGORITHM = 3,
    TRISK_FIELD_PADDING = 4,
};

// Defaults of a new session.
enum : uint32_t {
    TRISK_DEFAULT_CIPHER_WORD = 0x010120C2,
    TRISK_DEFAULT_ASYMMETRIC_WORD = 0x03060112,
    TRISK_DEFAULT_DIGEST_WORD = 0x000B0002,
    TRISK_DEFAULT_SIGN_WORD = 0x03060112,
    TRISK_DEFAULT_VERIFY_WORD = 0x03060112,
};

// Directions and key parts of the dispatch entries.
enum : uint32_t {
    TRISK_DIRECTION_ENCRYPT = 1,
    TRISK_DIRECTION_DECRYPT = 2,
};
enum : uint32_t {
    TRISK_KEY_PART_PUBLIC = 1,
    TRISK_KEY_PART_PRIVATE = 2,
};

// ---------------------------------------------------------------------------------------------
// Key records (host order) as the key manager hands them out.

struct TRISK_KEY_NUMBER {
    uint32_t length;
    uint8_t value[512]; // big-endian, the first `length` bytes
};

struct TRISK_RSA_KEY {
    uint32_t keyId;
    uint32_t typeAndFlags;
    TRISK_KEY_NUMBER d;
    TRISK_KEY_NUMBER e;
    TRISK_KEY_NUMBER n;
    TRISK_KEY_NUMBER further[5]; // further private numbers; nothing here fills them
};
static_assert(sizeof(TRISK_RSA_KEY) == 4136, "RSA key record");

struct TRISK_EC_FIELD {
    uint32_t length;
    uint8_t value[72]; // big-endian, the first `length` bytes
};

// EC (ECDSA) and ECDH keys alike; ECDH keys hold curve 0.
struct TRISK_EC_KEY {
    uint32_t keyId;
    uint32_t typeAndFlags;
    uint32_t curve;
    TRISK_EC_FIELD d;
    TRISK_EC_FIELD x;
    TRISK_EC_FIELD y;
};
static_assert(sizeof(TRISK_EC_KEY) == 240, "EC key record");

struct TRISK_SYM_KEY {
    uint32_t keyId;
    uint32_t typeAndFlags;
    uint32_t length;
    uint8_t bytes[32];
};
static_assert(sizeof(TRISK_SYM_KEY) == 44, "symmetric key record");

// Key classes: the family's type bit with the part flags.
enum : uint32_t {
    TRISK_KEY_FLAG_PROTECTED = 0x04,
    TRISK_KEY_FLAG_PUBLIC = 0x08,
    TRISK_KEY_FLAG_SECRET = 0x10,

    TRISK_CLASS_AES = 144,
    TRISK_CLASS_ARIA = 272,
    TRISK_CLASS_DES = 528,
    TRISK_CLASS_TDES = 1040,
    TRISK_CLASS_RC4 = 2064,
    TRISK_CLASS_RSA_PAIR = 0x4018,
    TRISK_CLASS_RSA_PUBLIC = 0x4008,
    TRISK_CLASS_RSA_SECRET = 0x4010,
    TRISK_CLASS_EC_PAIR = 0x8018,
    TRISK_CLASS_EC_PUBLIC = 0x8008,
    TRISK_CLASS_EC_SECRET = 0x8018,
    TRISK_CLASS_ECDH_PAIR = 0x10018,
    TRISK_CLASS_ECDH_PUBLIC = 0x10008,
    TRISK_CLASS_ECDH_SECRET = 0x10010,
};

// ---------------------------------------------------------------------------------------------
// Session table

// Operation states; 1 to 10 mean an operation is active.
enum : int32_t {
    TRISK_STATE_NONE = 0,
    TRISK_STATE_DIGEST_INIT = 1,
    TRISK_STATE_ENCRYPT_INIT = 2,
    TRISK_STATE_DECRYPT_INIT = 3,
    TRISK_STATE_SIGN_INIT = 4,
    TRISK_STATE_VERIFY_INIT = 5,
    TRISK_STATE_DIGEST_UPDATED = 6,
    TRISK_STATE_ENCRYPT_UPDATED = 7,
    TRISK_STATE_DECRYPT_UPDATED = 8,
    TRISK_STATE_SIGN_UPDATED = 9,
    TRISK_STATE_VERIFY_UPDATED = 10,
    TRISK_STATE_DIGEST_DONE = 11,
    TRISK_STATE_ENCRYPT_DONE = 12,
    TRISK_STATE_DECRYPT_DONE = 13,
    TRISK_STATE_SIGN_DONE = 14,
    TRISK_STATE_VERIFY_DONE = 15,
};

// Filled from the mapping words before a symmetric operation (and the RSA key steps).
struct TRISK_OP_PARAMS {
    uint32_t symmetricMode;
    uint32_t symmetricPadding;
    const uint8_t* initialValue; // the layer's fixed 16 bytes
    uint32_t keySizeCode;
    uint32_t asymmetricPadding;
};

// Allocated by every init, released by every completion; the ARIA engine keeps its round keys
// here instead of a container.
struct TRISK_AUX_BLOCK {
    uint32_t* roundKeys;
    uint32_t rounds;
};

struct TRISK_CONTAINER_HOLDER {
    QuandrilContainer* container;
    TRISK_AUX_BLOCK* aux;
};

// The six values every dispatch entry receives: the five words in record order, then the
// encrypt type (0 symmetric, 1 and 2 asymmetric).
struct TRISK_SESSION_WORDS {
    uint32_t cipherWord;
    uint32_t asymmetricWord;
    uint32_t digestWord;
    uint32_t signWord;
    uint32_t verifyWord;
    int32_t encryptType;
};

typedef const TRISK_SESSION_WORDS* TRISK_W;
typedef TRISK_OP_PARAMS* TRISK_P;
typedef TRISK_CONTAINER_HOLDER* TRISK_H;

// The fifteen dispatch entries. Directions: 1 encrypt, 2 decrypt. outLen/signatureLen point to
// the byte count (cipher update and final: in, bytes already written; out, total written).
typedef TRISK_RV (*TRISK_DIGEST_INIT_FN)(TRISK_W, TRISK_P, TRISK_H);
typedef TRISK_RV (*TRISK_DIGEST_UPDATE_FN)(TRISK_W, TRISK_P, TRISK_H, const uint8_t* in, uint32_t inLength);
typedef TRISK_RV (*TRISK_DIGEST_FINAL_FN)(TRISK_W, TRISK_P, TRISK_H, uint8_t* out, uint32_t* outLen);
typedef TRISK_RV (*TRISK_CIPHER_INIT_FN)(TRISK_W, TRISK_P, TRISK_H, const uint8_t* key, uint32_t keyLength,
                                         uint32_t direction);
typedef TRISK_RV (*TRISK_CIPHER_STEP_FN)(TRISK_W, TRISK_P, TRISK_H, const uint8_t* in, uint32_t inLength,
                                         uint8_t* out, uint32_t* outLen, uint32_t direction);
typedef TRISK_RV (*TRISK_ASYM_INIT_FN)(TRISK_W, TRISK_P, TRISK_H, uint32_t direction,
                                       const TRISK_RSA_KEY* key);
typedef TRISK_RV (*TRISK_ASYM_RUN_FN)(TRISK_W, TRISK_P, TRISK_H, const uint8_t* in, uint32_t inLength,
                                      uint8_t* out, uint32_t* outLen, uint32_t direction, uint32_t keyPart,
                                      const TRISK_RSA_KEY* key);
typedef TRISK_RV (*TRISK_FINAL_FN)(TRISK_W, TRISK_P, TRISK_H);
// Sign and verify take the family's key record: TRISK_RSA_KEY or TRISK_EC_KEY.
typedef TRISK_RV (*TRISK_SIG_INIT_FN)(TRISK_W, TRISK_P, TRISK_H, uint32_t keySizeCode, const void* key);
typedef TRISK_RV (*TRISK_SIGN_UPDATE_FN)(TRISK_W, TRISK_P, TRISK_H, const uint8_t* hash, uint32_t hashLength,
                                         uint8_t* signature, uint32_t* signatureLen, const void* key);
typedef TRISK_RV (*TRISK_VERIFY_UPDATE_FN)(TRISK_W, TRISK_P, TRISK_H, const uint8_t* hash,
                                           uint32_t hashLength, const uint8_t* signature,
                                           uint32_t signatureLength, const void* key);

struct TRISK_DISPATCH {
    TRISK_DIGEST_INIT_FN digestInit;
    TRISK_DIGEST_UPDATE_FN digestUpdate;
    TRISK_DIGEST_FINAL_FN digestFinal;
    TRISK_CIPHER_INIT_FN cipherInit;
    TRISK_CIPHER_STEP_FN cipherUpdate;
    TRISK_CIPHER_STEP_FN cipherFinal;
    TRISK_ASYM_INIT_FN asymmetricInit;
    TRISK_ASYM_RUN_FN asymmetricRun;
    TRISK_FINAL_FN asymmetricFinal;
    TRISK_SIG_INIT_FN signInit;
    TRISK_SIGN_UPDATE_FN signUpdate;
    TRISK_FINAL_FN signFinal;
    TRISK_SIG_INIT_FN verifyInit;
    TRISK_VERIFY_UPDATE_FN verifyUpdate;
    TRISK_FINAL_FN verifyFinal;
};

struct TRISK_SESSION {
    uint32_t sessionId;
    uint32_t currentKey; // key of the last key-using init, wrap/unwrap with a key, or new key
    TRISK_OP_PARAMS* params;
    TRISK_DISPATCH dispatch;
    TRISK_CONTAINER_HOLDER* holder;
    int32_t state;
    TRISK_SESSION_WORDS words;
};

struct TRISK_SESSION_NODE {
    TRISK_SESSION_NODE* next;
    TRISK_SESSION_NODE* previous;
    TRISK_SESSION* session;
    uint32_t sessionId;
};

// C_OpenSession refuses only while more than this many are open, so 101 can be open at once.
constexpr uint32_t TRISK_SESSION_LIMIT = 100;

// ---------------------------------------------------------------------------------------------
// The six-word mapping record the session holders pass to C_ChangeCryptoMapping.

namespace VantrelFramework {
namespace TriskSDK {
namespace Inner {

struct STriskMapping {
    uint32_t type;
    uint32_t algorithm;
    uint32_t mode;
    uint32_t padding;
    uint32_t keySizeCode;
    uint32_t engine;

    constexpr STriskMapping(uint32_t type_, uint32_t algorithm_, uint32_t mode_, uint32_t padding_,
                            uint32_t keySizeCode_, uint32_t engine_)
        : type(type_)
        , algorithm(algorithm_)
        , mode(mode_)
        , padding(padding_)
        , keySizeCode(keySizeCode_)
        , engine(engine_) {}

    constexpr bool operator==(const STriskMapping& o) const {
        return type == o.type && algorithm == o.algorithm && mode == o.mode && padding == o.padding &&
               keySizeCode == o.keySizeCode && engine == o.engine;
    }
    constexpr bool operator!=(const STriskMapping& o) const { return !(*this == o); }

    // Bytes of a wrapped key under this mapping: the EC key image for ECDH, an AES key record.
    constexpr uint32_t wrappedKeySize() const {
        return algorithm == TRISK_ALG_ECDH ? 240 : algorithm == TRISK_ALG_AES ? 44 : 1;
    }
};

} // namespace Inner
} // namespace TriskSDK
} // namespace VantrelFramework
