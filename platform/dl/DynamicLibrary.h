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

// Null on failure, the last error then ERROR_MOD_NOT_FOUND (ERROR_INVALID_PARAMETER for an
// empty name).
HMODULE LoadLibraryA(const char* fileName);
// Null on failure, the last error then ERROR_PROC_NOT_FOUND (ERROR_INVALID_HANDLE for a null
// module).
FARPROC GetProcAddress(HMODULE module, const char* procName);
