#pragma once

#include <cstdint>

extern const uint32_t desSP[8][64];
extern const uint64_t desPC2[8][128];
