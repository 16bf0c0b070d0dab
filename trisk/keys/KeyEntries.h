// The key entry points: new keys and key pairs, wrap and unwrap, derivation, deletion and the
// key-store file, over the key manager.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

TRISK_RV C_GenerateKey(uint32_t sessionId, uint32_t* newKey);
TRISK_RV C_GenerateKeyPair(uint32_t sessionId, uint32_t* newKey);
TRISK_RV C_WrapKey(uint32_t sessionId, uint32_t wrappingKey, uint32_t key, uint8_t* out, uint32_t* outLen);
// data is converted in place when it holds a key-record image.
TRISK_RV C_UnwrapKey(uint32_t sessionId, uint32_t unwrappingKey, uint8_t* data, uint32_t length,
                     uint32_t* newKey);
TRISK_RV C_DeriveKey(uint32_t sessionId, uint32_t ownKeyPair, uint32_t peerKey, uint32_t* newKey);
TRISK_RV C_DeriveKeyEx(uint32_t sessionId, uint32_t ownKeyPair, uint32_t peerKey, uint32_t keySizeCode,
                       uint32_t* newKey);
TRISK_RV C_DeleteKey(uint32_t sessionId, uint32_t key);
TRISK_RV C_SaveKeyStore(uint32_t sessionId, const char* fileName);
TRISK_RV C_LoadKeyStore(uint32_t sessionId, const char* fileName);

// Import for the key entry points: a symmetric family (TRISK_ALG_AES ...) takes raw key bytes,
// RSA, EC and ECDH take their record of length bytes. TRISK_RV: 14 empty, 8 family, 5 store.
TRISK_RV KMM_importKey(uint32_t sessionId, uint32_t family, const void* record, uint32_t length,
                       uint32_t* newKey);
