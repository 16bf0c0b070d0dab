// The digest wrappers of the layer's dispatch: init, update and final over the crypto-primitive
// containers, each answering a layer code and printing its line when a slot fails.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// Digests: MD5 (16 bytes) and SHA-1 (20 bytes).
enum TriskHashFamily { TRISK_HASH_MD5, TRISK_HASH_SHA1 };

TRISK_RV core_hashInit(TriskHashFamily family, TRISK_CONTAINER_HOLDER* holder);
TRISK_RV core_hashUpdate(TriskHashFamily family, QuandrilContainer* container, const uint8_t* data,
                         uint32_t length);
TRISK_RV core_hashFinal(TriskHashFamily family, TRISK_CONTAINER_HOLDER* holder, uint8_t* digest,
                        uint32_t* length);
