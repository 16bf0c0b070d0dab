// The X9.31-style generator over AES-128 and the hex printers of the crypto primitives.
#pragma once

#include <cstdint>

// Writes ceil(bits/8) bytes to out and advances the 16-byte seed V in place. Mixes in the
// calendar time, the processor time and two qd_rand() values. Returns 0.
int x931_generate(uint8_t V[16], uint32_t bits, uint8_t* out);

// "%02x" per byte to the standard output, a blank after every fourth byte but the last.
void printHex(const uint8_t* bytes, uint32_t count);
void printHex16(const uint8_t* bytes);
