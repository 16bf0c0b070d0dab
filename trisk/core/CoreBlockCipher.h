// The block-cipher wrappers of the layer's dispatch: init, run and final over the crypto-primitive
// containers, each answering a layer code and printing its line when a slot fails.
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

// Destroys the holder's container (the finals of every family that has one): 0.
TRISK_RV core_releaseContainer(TRISK_CONTAINER_HOLDER* holder);
