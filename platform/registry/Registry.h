#pragma once

#include "platform/handles/Handles.h"
#include "platform/win32/ErrorCodes.h"

#include <cstdint>

// The registry as a text file in the Windows ".reg" export form:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vendor\Product]
//   "Name"="text"                      REG_SZ (\\ and \" escaped)
//   "Count"=dword:00000001             REG_DWORD, stored little-endian
//   "Blob"=hex:01,02,ff                REG_BINARY (lines may continue with a trailing \)
//   "Other"=hex(7):41,00,00,00         any type by its number
//
// The file is the one named by the environment variable QX_REGISTRY_FILE, else "qorix.reg"
// beside the host executable (GetModuleFileNameA(NULL)). It is read again at every
// RegOpenKeyExA, and the opened key keeps the values it had then. A missing file holds no
// keys; a malformed one is reported on standard error (once per content) and holds no keys.
// Key and value names compare without regard to ASCII case. Keys are closed with RegCloseKey.

constexpr const char* kRegistryFileVariable = "QX_REGISTRY_FILE";
constexpr const char* kRegistryDefaultFileName = "qorix.reg";

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u)))

constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_READ = 0x20019;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

constexpr uint32_t ERROR_MORE_DATA = 234;

using LSTATUS = int32_t;

extern "C" {
// ERROR_SUCCESS with *result set; ERROR_FILE_NOT_FOUND when the key does not exist;
// ERROR_INVALID_HANDLE for a parent that is neither a root key nor an open key;
// ERROR_INVALID_PARAMETER for a null result. A null or empty subKey opens the parent
// again. Options and access are accepted and not checked.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, uint32_t options, uint32_t samDesired, HKEY* result);

// Null or empty valueName: the key's default value ("@"). type, data and dataSize may be null.
// With data null and dataSize set: the value's size in *dataSize, ERROR_SUCCESS. With data set:
// *dataSize is the room; a value that does not fit gives ERROR_MORE_DATA with the size needed
// in *dataSize and the buffer untouched. REG_SZ sizes count the terminator.
// ERROR_FILE_NOT_FOUND for a missing value, ERROR_INVALID_HANDLE for a key that is not open,
// ERROR_INVALID_PARAMETER for data without dataSize.
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize);
}
