// The algorithm container: one algorithm instance reached through a fixed table of slots.
#pragma once

#include <cstdint>

typedef uint32_t QuandrilAlgorithmId;

enum : QuandrilAlgorithmId {
    QD_ALG_RANDOM = 1011,
    QD_ALG_MD5 = 1021,
    QD_ALG_SHA1 = 1022,
    QD_ALG_SHA256 = 1023,
    QD_ALG_SHA384 = 1024,
    QD_ALG_SHA512 = 1025,
    QD_ALG_CMAC_AES128 = 1031,
    QD_ALG_HMAC_MD5 = 1032,
    QD_ALG_HMAC_SHA1 = 1033,
    QD_ALG_HMAC_SHA256 = 1034,
    QD_ALG_HMAC_SHA384 = 1035,
    QD_ALG_HMAC_SHA512 = 1036,
    QD_ALG_AES128 = 1041,
    QD_ALG_DES = 1042,
    QD_ALG_TDES = 1043,
    QD_ALG_TDES3 = 1044,
    QD_ALG_RC4 = 1045,
    QD_ALG_SNOW2 = 1046,
    QD_ALG_AES192 = 1047,
    QD_ALG_AES256 = 1048,
    QD_ALG_RSA = 1051,
    QD_ALG_RSA1024 = 1054,
    QD_ALG_RSA2048 = 1055,
    QD_ALG_RSA3072 = 1056,
    QD_ALG_RSA512 = 1057,
    QD_ALG_DSA = 1061,
    QD_ALG_ECDSA = 1062,
    QD_ALG_ECDH = 1072,
};

enum QuandrilError : int {
    QD_OK = 0,
    QD_ERR_FAILED = -3000,
    QD_ERR_NO_MEMORY = -3001,
    QD_ERR_NULL_ARGUMENT = -3002,
    QD_ERR_INVALID_ARGUMENT = -3003,
    QD_ERR_INPUT_TOO_LONG = -3004,
    QD_ERR_VERIFY_FAILED = -3011,
    QD_ERR_NO_INVERSE = -3012,
    QD_ERR_NEGATIVE = -3013,
    QD_ERR_POINT_AT_INFINITY = -3014,
    QD_ERR_TOO_SMALL = -3015,
};

struct QuandrilContainer;
typedef QuandrilContainer QC;
typedef const uint8_t* QIn;
typedef uint8_t* QOut;
typedef uint32_t* QLen;

struct QuandrilContainer {
    QuandrilAlgorithmId algorithmId;
    void** contextBox; // the cell holds the algorithm's context, null when its allocation failed

    int (*RNG_setSeed)(QC* c, QIn seed16);
    int (*RNG_generate)(QC* c, uint32_t bits, QOut out);
    int (*HASH_init)(QC* c);
    int (*HASH_update)(QC* c, QIn data, uint32_t length);
    int (*HASH_final)(QC* c, QOut digest);
    int (*HASH_digest)(QC* c, QIn data, uint32_t length, QOut digest);
    int (*MAC_init)(QC* c, QIn key, uint32_t keyLength);
    int (*MAC_update)(QC* c, QIn data, uint32_t length);
    int (*MAC_final)(QC* c, QOut tag, QLen tagLength);
    int (*MAC_compute)(QC* c, QIn key, uint32_t keyLength, QIn data, uint32_t length, QOut tag,
                       QLen tagLength);
    int (*DH_genKeypair)(QC* c, QOut priv20, QOut pub40);
    int (*DH_computeSecret)(QC* c, QIn priv20, QIn peerPub40, QOut secret20);
    int (*CIPHER_init)(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv);
    int (*CIPHER_update)(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
    int (*CIPHER_final)(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
    int (*CIPHER_encryptBlock)(QOut out, QIn in, QIn rawKey);
    int (*CIPHER_decryptBlock)(QOut out, QIn in, QIn rawKey);
    int (*ASYM_encrypt)(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
    int (*ASYM_decrypt)(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
    int (*SIG_sign)(QC* c, QIn hash, uint32_t hashLength, QOut sig, QLen sigLength);
    int (*SIG_verify)(QC* c, QIn hash, uint32_t hashLength, QIn sig, uint32_t sigLength, int* result);
    int (*DSA_genParams)(QC* c, uint32_t sizeIndex, QOut p, QLen pLength, QOut q, QLen qLength, QOut g,
                         QLen gLength);
    int (*DSA_setParams)(QC* c, QIn p, uint32_t pLength, QIn q, uint32_t qLength, QIn g, uint32_t gLength);
    int (*DSA_genKeypair)(QC* c, QOut y, QLen yLength, QOut x, QLen xLength);
    int (*DSA_setKey)(QC* c, QIn y, uint32_t yLength, QIn x, uint32_t xLength);
    int (*RSA_genKeypair)(QC* c, uint32_t paddingId, QOut n, QLen nLength, QOut e, QLen eLength, QOut d,
                          QLen dLength);
    int (*RSA_genKeypairWithE)(QC* c, uint32_t paddingId, QIn e, uint32_t eLength, QOut n, QLen nLength,
                               QOut d, QLen dLength);
    int (*RSA_setKey)(QC* c, uint32_t paddingId, QIn n, uint32_t nLength, QIn e, uint32_t eLength, QIn d,
                      uint32_t dLength);
    int (*EC_setCurve)(QC* c, uint32_t bitSize, QIn p, uint32_t pLength, QIn a, uint32_t aLength, QIn b,
                       uint32_t bLength, QIn gx, uint32_t gxLength, QIn gy, uint32_t gyLength, QIn n,
                       uint32_t nLength);
    int (*EC_genKeypair)(QC* c, QOut d, QLen dLength, QOut qx, QLen qxLength, QOut qy, QLen qyLength);
    int (*EC_setKey)(QC* c, QIn d, uint32_t dLength, QIn qx, uint32_t qxLength, QIn qy, uint32_t qyLength);
};

// Zero-filled allocation; null when the heap refuses.
void* QDMalloc(uint32_t size);
// Releases a block of QDMalloc (null is ignored).
void QDFree(void* block);

QuandrilContainer* create_QuandrilContainer(QuandrilAlgorithmId id);
void destroy_QuandrilContainer(QuandrilContainer* container);
