#pragma once

#include <cstdint>

extern const uint8_t ariaS1[256];
extern const uint8_t ariaS2[256];
extern const uint8_t ariaX1[256];
extern const uint8_t ariaX2[256];
extern const uint32_t ariaTS1[256];
extern const uint32_t ariaTS2[256];
extern const uint32_t ariaTX1[256];
extern const uint32_t ariaTX2[256];
