#pragma once

#include <cstdint>

extern "C" {
// The id of the calling process.
uint32_t GetCurrentProcessId();
}
