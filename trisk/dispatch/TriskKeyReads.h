// Key reads by family. Each asks the key manager for the class and copies the listed parts into
// the caller's record; a refusal prints the layer's text and answers 13.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// Symmetric: the key's bytes into key (capacity bytes), their count into *length. Class by the
// cipher family (AES 144, ARIA 272, DES 528, TDES 1040, RC4 2064; another family is refused).
// 13 with "Key ID or Algorithm Invaild \n" when refused, 14 when the key is longer than capacity.
TRISK_RV trisk_readSymmetricKey(uint32_t sessionId, uint32_t cipherFamily, uint32_t keyId, uint8_t* key,
                                uint32_t capacity, uint32_t* length);
// RSA public (key id, n, e) and secret (key id, d, further numbers) into one record.
TRISK_RV trisk_readRsaPublic(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record);
TRISK_RV trisk_readRsaSecret(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record);
// ECDH public (key id, X, Y) and secret (key id, d).
TRISK_RV trisk_readEcdhPublic(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
TRISK_RV trisk_readEcdhSecret(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
// EC public (key id, type and flags, curve, X, Y) and secret (key id, type and flags, curve, d).
TRISK_RV trisk_readEcPublic(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
TRISK_RV trisk_readEcSecret(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
