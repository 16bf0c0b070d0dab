#pragma once

#include <cstdint>

extern "C" {
// Thread-local last error, as the platform keeps it per thread.
uint32_t GetLastError();
void SetLastError(uint32_t error);
}
