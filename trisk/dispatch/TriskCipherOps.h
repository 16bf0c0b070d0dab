// Encryption and decryption entry points: the symmetric path under encrypt type 0, RSA otherwise.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

TRISK_RV C_EncryptInit(uint32_t sessionId, uint32_t key);
TRISK_RV C_Encrypt(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen);
TRISK_RV C_EncryptUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t* outLen);
TRISK_RV C_EncryptFinal(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                        uint32_t* outLen);
TRISK_RV C_DecryptInit(uint32_t sessionId, uint32_t key);
TRISK_RV C_Decrypt(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen);
TRISK_RV C_DecryptUpdate(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t* outLen);
TRISK_RV C_DecryptFinal(uint32_t sessionId, const uint8_t* in, uint32_t inLength, uint8_t* out,
                        uint32_t* outLen);
