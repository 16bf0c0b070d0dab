#pragma once

#include "platform/handles/Handles.h"
#include "platform/win32/ErrorCodes.h"

#include <cstdint>

// Libraries loaded at run time by their Windows name. "name.dll" (or a bare "name", as Windows
// adds ".dll" itself) is the shared object "libname.so"; a name with a folder is looked for in
// that folder only, any other first beside the host executable (GetModuleFileNameA(NULL)), then
// on the loader's search path. Unload with FreeLibrary (platform/handles/Handles.h).

using FARPROC = void (*)();

constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;

extern "C" {
// Null on failure, the last error then ERROR_MOD_NOT_FOUND (ERROR_INVALID_PARAMETER for an
// empty name).
HMODULE LoadLibraryA(const char* fileName);
// Null on failure, the last error then ERROR_PROC_NOT_FOUND (ERROR_INVALID_HANDLE for a null
// module).
FARPROC GetProcAddress(HMODULE module, const char* procName);
}

constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

extern "C" {
// The loaded module that holds an address (only the FROM_ADDRESS form; moduleName is then that
// address). With PIN the module stays loaded until the process ends, whatever FreeLibrary its
// users call; with PIN or UNCHANGED_REFCOUNT the handle adds no reference, otherwise it is
// released with FreeLibrary. Non-zero on success; on failure the handle is null and the last
// error is ERROR_INVALID_PARAMETER (another form, null arguments) or ERROR_MOD_NOT_FOUND.
int32_t GetModuleHandleExA(uint32_t flags, const char* moduleName, HMODULE* module);
}
