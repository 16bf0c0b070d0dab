// The RC4 and ARIA wrappers of the layer's dispatch: init, run and final, each answering a layer
// code and printing its line when a slot fails.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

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
