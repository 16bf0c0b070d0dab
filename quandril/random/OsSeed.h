// Random bytes of the operating system, for the seeds that keys, nonces and salts grow from.
#pragma once

#include <cstdint>

// Fills out with length bytes; 0, or -3000 when the system source fails.
int qd_osRandom(uint8_t* out, uint32_t length);

// Tests may route qd_osRandom to a source of their own (null restores the system one).
typedef int (*QdOsRandomSource)(uint8_t* out, uint32_t length);
void qd_setOsRandomSource(QdOsRandomSource source);
