#pragma once

#include <cstdint>

// Each family of four round tables is one array, so the block functions reach all four through
// one base register.
extern const uint32_t aesTe[4][256];
extern const uint32_t aesTd[4][256];
extern const uint8_t aesSbox[256];
extern const uint8_t aesInvSbox[256];
