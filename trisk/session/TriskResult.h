// The fixed texts of the layer's result codes.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// The fixed text of a code ("Ok", "Function failed", ...), "unknown" for any other value.
const char* trisk_rvText(TRISK_RV rv);
