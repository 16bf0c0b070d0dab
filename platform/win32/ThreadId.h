#pragma once

#include <cstdint>

extern "C" {
// The kernel's id of the calling thread (the process id for the main thread).
uint32_t GetCurrentThreadId();
}
