// The family wrappers that drive the crypto-primitive containers for the layer's dispatch: init,
// run and final per family, each answering a layer code and printing its line when a slot fails.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// Block ciphers over containers: DES, triple DES, AES (container by key length).
enum TriskBlockFamily { TRISK_BLOCK_DES, TRISK_BLOCK_TDES, TRISK_BLOCK_AES };

TRISK_RV core_blockInit(TriskBlockFamily family, TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder,
                        const uint8_t* key, uint32_t keyLength, uint32_t direction);
TRISK_RV core_blockRun(TriskBlockFamily family, TRISK_OP_PARAMS* params, QuandrilContainer* container,
                       const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                       uint32_t direction);
// out + *outLen receives the last bytes; *outLen grows by their count. Success destroys the
// container (the holder's pointer becomes null).
TRISK_RV core_blockFinal(TriskBlockFamily family, TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder,
                         const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                         uint32_t direction);

TRISK_RV core_rc4Init(TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder, const uint8_t* key,
                      uint32_t keyLength);
TRISK_RV core_rc4Run(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* in,
                     uint32_t inLength, uint8_t* out, uint32_t* outLen);
TRISK_RV core_rc4Final(TRISK_CONTAINER_HOLDER* holder);

// ARIA runs without a container: its round keys live in the auxiliary block.
TRISK_RV core_ariaInit(TRISK_OP_PARAMS* params, TRISK_AUX_BLOCK* aux, const uint8_t* key, uint32_t keyLength,
                       uint32_t direction);
TRISK_RV core_ariaRun(TRISK_OP_PARAMS* params, TRISK_AUX_BLOCK* aux, const uint8_t* in, uint32_t inLength,
                      uint8_t* out, uint32_t* outLen, uint32_t direction);
TRISK_RV core_ariaFinal(TRISK_AUX_BLOCK* aux);

// Digests: MD5 (16 bytes) and SHA-1 (20 bytes).
enum TriskHashFamily { TRISK_HASH_MD5, TRISK_HASH_SHA1 };

TRISK_RV core_hashInit(TriskHashFamily family, TRISK_CONTAINER_HOLDER* holder);
TRISK_RV core_hashUpdate(TriskHashFamily family, QuandrilContainer* container, const uint8_t* data,
                         uint32_t length);
TRISK_RV core_hashFinal(TriskHashFamily family, TRISK_CONTAINER_HOLDER* holder, uint8_t* digest,
                        uint32_t* length);

// RSA: container by key-size code (272, 288, 256).
TRISK_RV core_rsaInit(TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder, uint32_t keySizeCode);
TRISK_RV core_rsaCryptRun(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* in,
                          uint32_t inLength, uint8_t* out, uint32_t* outLen, uint32_t direction,
                          const TRISK_RSA_KEY* key, int32_t encryptType);
TRISK_RV core_rsaSignRun(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* hash,
                         uint32_t hashLength, uint8_t* signature, uint32_t* signatureLen,
                         const TRISK_RSA_KEY* key);
TRISK_RV core_rsaVerifyRun(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* hash,
                           uint32_t hashLength, const uint8_t* signature, uint32_t signatureLength,
                           const TRISK_RSA_KEY* key);

// ECDSA: container 1062, curve by the record's curve word.
TRISK_RV core_ecdsaInit(TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder);
TRISK_RV core_ecdsaSignRun(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* hash,
                           uint32_t hashLength, uint8_t* signature, uint32_t* signatureLen,
                           const TRISK_EC_KEY* key);
TRISK_RV core_ecdsaVerifyRun(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* hash,
                             uint32_t hashLength, const uint8_t* signature, uint32_t signatureLength,
                             const TRISK_EC_KEY* key);

// Destroys the holder's container (RSA, ECDSA finals): 0.
TRISK_RV core_releaseContainer(TRISK_CONTAINER_HOLDER* holder);
