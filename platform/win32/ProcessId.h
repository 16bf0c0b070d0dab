#pragma once

#include <cstdint>

// The id of the calling process.
uint32_t GetCurrentProcessId();
