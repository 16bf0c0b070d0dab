// AES in its 32-bit table form: one table look-up per state byte and round.
#pragma once

#include <cstddef>
#include <cstdint>

void aesTable_encryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t* in, uint8_t* out);
void aesTable_decryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t* in, uint8_t* out);
// Leaves round-key words on the stack: returns an aesStackMark() below the stack it used, for the
// caller to wipe.
uintptr_t aesTable_cbcDecryptBlocks(const uint32_t* roundKeys, int rounds, const uint8_t* in, uint8_t* out,
                                    size_t count, uint8_t chain[16]);
