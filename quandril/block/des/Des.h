// DES block cipher (FIPS 46-3).
#pragma once

#include <cstdint>

// Writes the 16 subkeys (two words each) at positions first, first+step, ...: first 0 step +1
// encrypts, first 15 step -1 decrypts. Parity bits are ignored. Returns 0.
int des_keySchedule(uint32_t roundKeys[32], const uint8_t key[8], int first, int step);
// One 8-byte block with the round keys in array order; in and out may be the same. Returns 0.
int des_cryptBlock(const uint32_t roundKeys[32], const uint8_t in[8], uint8_t out[8]);
