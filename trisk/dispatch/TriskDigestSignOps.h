// Digest, sign and verify entry points: the message is hashed with the digest word's
// algorithm, the hash signed or checked with the sign or verify word's family.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

TRISK_RV C_DigestInit(uint32_t sessionId);
TRISK_RV C_Digest(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen);
TRISK_RV C_DigestUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength);
TRISK_RV C_DigestUpdateEmpty(uint32_t sessionId);
TRISK_RV C_DigestFinal(uint32_t sessionId, uint8_t* out, uint32_t* outLen);

TRISK_RV C_SignInit(uint32_t sessionId, uint32_t key);
TRISK_RV C_Sign(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* signature,
                uint32_t* signatureLen);
TRISK_RV C_SignUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength);
TRISK_RV C_SignFinal(uint32_t sessionId, uint8_t* signature, uint32_t* signatureLen);
TRISK_RV C_VerifyInit(uint32_t sessionId, uint32_t key);
TRISK_RV C_Verify(uint32_t sessionId, const uint8_t* in, uint32_t inLength, const uint8_t* signature,
                  uint32_t signatureLength);
TRISK_RV C_VerifyUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength);
TRISK_RV C_VerifyFinal(uint32_t sessionId, const uint8_t* signature, uint32_t signatureLength);
