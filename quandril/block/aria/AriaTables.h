#pragma once

#include <cstdint>

extern const uint8_t ariaS1[256];
extern const uint8_t ariaS2[256];
extern const uint8_t ariaX1[256];
extern const uint8_t ariaX2[256];
