#pragma once

#include <cstddef>
#include <cstdint>

// Handle types and close functions of the platform handles the framework holds.

using HANDLE = void*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

extern "C" {
// Nonzero on success; ERROR_INVALID_HANDLE (last error) for a handle that is not live.
int32_t CloseHandle(HANDLE handle);
}

// Sockets are native descriptors.
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
extern "C" {
// 0 on success, -1 (SOCKET_ERROR) on failure.
int closesocket(SOCKET socket);
}

// Address-information lists of the socket layer's name resolution (platform/winsock).
struct addrinfo;
namespace Winsock {
void freeaddrinfo(addrinfo* list);
} // namespace Winsock

// Loaded modules are dlopen handles.
using HMODULE = void*;
extern "C" {
int32_t FreeLibrary(HMODULE module);
}

// SetupAPI device-information sets: platform objects (see PlatformObject.h).
using HDEVINFO = void*;
extern "C" {
int32_t SetupDiDestroyDeviceInfoList(HDEVINFO set);
}

// Registry keys: platform objects; the predefined root keys close as a no-op.
using HKEY = void*;
extern "C" {
int32_t RegCloseKey(HKEY key);
}

// Global memory blocks.
using HGLOBAL = void*;
constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
extern "C" {
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// Null on success, the block itself on failure.
HGLOBAL GlobalFree(HGLOBAL block);
}

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
