// Triple DES in the encrypt-decrypt-encrypt form.
#pragma once

#include <cstdint>

// keyLength 16 means K3 = K1, anything else a 24-byte key. direction +1 encrypts, -1 decrypts.
int tdes_keySchedule(uint32_t roundKeys[96], const uint8_t* key, uint32_t keyLength, int direction);
int tdes_cryptBlock(const uint32_t roundKeys[96], const uint8_t in[8], uint8_t out[8]);
