// ARIA block cipher (RFC 5794).
#pragma once

#include <cstdint>

// Round keys: rounds+1 keys of four big-endian words (at most 68 words, 272 bytes).
// Both return the number of rounds, (keyBits + 256) / 32, or 0 (nothing written) for a key length
// other than 128, 192 or 256 bits.
int aria_encryptKeySetup(const uint8_t* key, uint32_t* roundKeys, int keyBits);
int aria_decryptKeySetup(const uint8_t* key, uint32_t* roundKeys, int keyBits);
// One block; in and out may be the same buffer.
void aria_crypt(const uint8_t in[16], int rounds, const uint32_t* roundKeys, uint8_t out[16]);
