// What the AES paths leave behind of a key schedule, so that their caller can wipe it: the
// compiler spills round keys into stack slots that no code of ours names, and the instruction
// paths hold them in vector registers.
#pragma once

#include <cstdint>

// An address below the stack frame of the function that calls this. Each CBC path returns one
// taken in the deepest of its frames, so that the caller knows how far down the stack that holds
// round keys goes (what a path calls besides, such as the table code's loads and stores when not
// inlined, sees no round key).
uintptr_t aesStackMark();

// Zeroes the 128-bit vector registers, or with wide the 256-bit ones whole. Only on a processor
// with the vector registers that the compiler or the AES instructions used.
void aesWipeVectorRegisters(bool wide);
