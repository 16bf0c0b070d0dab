// AES block cipher (FIPS-197): the 32-bit table form, and the processor's AES instructions where
// it has them, chosen at run time; both give the same results.
#pragma once

#include <cstddef>
#include <cstdint>

// Round keys: 4*(Nr+1) words, at most 60. Both setups return Nr (10, 12, 14), or 0 for a key
// length other than 128, 192 or 256 bits.
int aes_encryptKeySetup(uint32_t* roundKeys, const uint8_t* key, int keyBits);
int aes_decryptKeySetup(uint32_t* roundKeys, const uint8_t* key, int keyBits);

// One 16-byte block; in and out may be the same buffer. rounds is what the setup returned.
void aes_encryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);
void aes_decryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);

// CBC decryption of count consecutive blocks with a decryption schedule, several at a time:
// out block i = D(in block i) xor (block i-1 of in, chain for the first); chain then holds the
// last input block. out may be in, or lie before it in the same buffer. Leaves nothing of the
// schedule on the stack or in the vector registers.
void aes_cbcDecryptBlocks(const uint32_t* roundKeys, int rounds, const uint8_t* in, uint8_t* out,
                          size_t count, uint8_t chain[16]);

// Whether the functions above run on the processor's AES instructions.
bool aes_instructionsInUse();
// Makes every AES function run the table code even where the instructions exist (true), or
// go back to the run-time choice (false); for tests and benchmarks of the table code.
void aes_forceTableCode(bool force);
// Whether the CBC decryption runs on the 256-bit AES instructions (two blocks per instruction).
bool aes_wideInstructionsInUse();
// Keeps the CBC decryption on the 128-bit instructions where the 256-bit ones exist (true), or
// goes back to the run-time choice (false); for tests and benchmarks of that path.
void aes_forceNarrowInstructions(bool force);
