// AES block cipher (FIPS-197) in its 32-bit table form.
#pragma once

#include <cstdint>

// Round keys: 4*(Nr+1) words, at most 60. Both setups return Nr (10, 12, 14), or 0 for a key
// length other than 128, 192 or 256 bits.
int aes_encryptKeySetup(uint32_t* roundKeys, const uint8_t* key, int keyBits);
int aes_decryptKeySetup(uint32_t* roundKeys, const uint8_t* key, int keyBits);

// One 16-byte block; in and out may be the same buffer. rounds is what the setup returned.
void aes_encryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);
void aes_decryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);
