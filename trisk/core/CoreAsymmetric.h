// The RSA and ECDSA wrappers of the layer's dispatch: init and run over the crypto-primitive
// containers, each answering a layer code and printing its line when a slot fails.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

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
