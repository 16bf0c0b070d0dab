#pragma once

#include <cstdint>

extern const uint32_t desSP[8][64];
