#pragma once

#include "platform/handles/Handles.h"
#include "platform/win32/ErrorCodes.h"

#include <cstdint>

// Path of the host executable: the environment variable QX_HOST_EXE when set (tests point
// "Debug.ini" and "VFTest.log" at a folder of their own with it), else /proc/self/exe.
constexpr const char* kHostExecutableVariable = "QX_HOST_EXE";

extern "C" {
// Only the main module (null) is known. Returns the length written without the terminator;
// when the buffer is too small the path is cut and terminated, the result is the buffer size
// and the last error ERROR_INSUFFICIENT_BUFFER; 0 on failure.
uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size);
}
