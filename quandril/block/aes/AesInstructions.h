// AES on the processor's AES instructions (x86 AES-NI), over the round-key arrays of the table
// code. Compiled for these instructions function by function: only call them once
// aesInstructions_available() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QD_AES_INSTRUCTIONS 1

// The processor has AES-NI and SSE4.1.
bool aesInstructions_available();

// The key schedules' steps: SubWord (the S-box on each byte of w), and InvMixColumns on count
// words taken as columns, in place.
uint32_t aesInstructions_subWord(uint32_t w);
void aesInstructions_invMixColumns(uint32_t* words, int count);

void aesInstructions_encryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t* in, uint8_t* out);
void aesInstructions_decryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t* in, uint8_t* out);
// Leaves round keys on the stack and in the vector registers: returns an aesStackMark() below
// the stack it used, for the caller to wipe.
uintptr_t aesInstructions_cbcDecryptBlocks(const uint32_t* roundKeys, int rounds, const uint8_t* in,
                                           uint8_t* out, size_t count, uint8_t chain[16]);
#endif
