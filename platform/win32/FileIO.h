#pragma once

#include "platform/handles/Handles.h"
#include "platform/win32/ErrorCodes.h"

#include <cstdint>

// Files as platform handles over native descriptors; closed with CloseHandle.

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

extern "C" {
// INVALID_HANDLE_VALUE on failure (last error set). Sharing, security, flags and template are
// accepted and not used. OPEN_ALWAYS and CREATE_ALWAYS on an existing file set the last error
// ERROR_ALREADY_EXISTS.
HANDLE CreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t shareMode, void* security,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, HANDLE templateFile);
// The low 32 bits of the new position, or INVALID_SET_FILE_POINTER with the last error set
// (a position that needs more than 32 bits fails when distanceHigh is null).
uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* distanceHigh, uint32_t moveMethod);
// Nonzero on success; written receives the count even on a partial write.
int32_t WriteFile(HANDLE file, const void* data, uint32_t size, uint32_t* written, void* overlapped);
int32_t ReadFile(HANDLE file, void* data, uint32_t size, uint32_t* read, void* overlapped);
int32_t FlushFileBuffers(HANDLE file);
}
