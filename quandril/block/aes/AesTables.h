#pragma once

#include <cstdint>

extern const uint32_t aesTe0[256];
extern const uint32_t aesTe1[256];
extern const uint32_t aesTe2[256];
extern const uint32_t aesTe3[256];
extern const uint32_t aesTd0[256];
extern const uint32_t aesTd1[256];
extern const uint32_t aesTd2[256];
extern const uint32_t aesTd3[256];
extern const uint8_t aesSbox[256];
extern const uint8_t aesInvSbox[256];
