// CBC decryption on the processor's 256-bit AES instructions (VAES with AVX2), two blocks per
// instruction, over the round-key arrays of the table code. Compiled for these instructions:
// only call it once aesWideInstructions_available() said yes.
#pragma once

#include "quandril/block/aes/AesInstructions.h"

#ifdef QD_AES_INSTRUCTIONS

// The processor has VAES, AVX2, AES-NI and SSE4.1, and the system keeps the 256-bit registers.
bool aesWideInstructions_available();

// Leaves round keys on the stack and in the vector registers: returns an aesStackMark() below
// the stack it used, for the caller to wipe.
uintptr_t aesWideInstructions_cbcDecryptBlocks(const uint32_t* roundKeys, int rounds, const uint8_t* in,
                                               uint8_t* out, size_t count, uint8_t chain[16]);
#endif
