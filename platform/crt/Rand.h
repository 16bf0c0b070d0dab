// The runtime's 15-bit pseudo-random generator, one state for the whole process.
#pragma once

#define QD_RAND_MAX 0x7FFF

// Next value, 0..QD_RAND_MAX.
int qd_rand();
// Restarts the sequence; the state before any call is that of qd_srand(1).
void qd_srand(unsigned int seed);
