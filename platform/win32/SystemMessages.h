#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr uint32_t FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr uint32_t FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr uint32_t FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr uint32_t FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr uint32_t FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
constexpr uint32_t LANG_USER_DEFAULT = 0x400;

extern "C" {
// System messages come from one table of the Windows texts (each ending in "\r\n") for the
// codes that the stand-ins and the layers above them produce; one language serves every
// language id. Only FORMAT_MESSAGE_FROM_SYSTEM is supported, and no message of the table has
// inserts. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is a char** that receives a block for
// LocalFree. Returns the characters stored without the terminator, or 0: last error
// ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INSUFFICIENT_BUFFER for a buffer that
// is too small, ERROR_INVALID_PARAMETER for unsupported flags.
uint32_t FormatMessageA(uint32_t flags, const void* source, uint32_t messageId, uint32_t languageId,
                        char* buffer, uint32_t size, va_list* arguments);
}

// The table's text for the code, or null.
const char* qxSystemMessageText(uint32_t code);

using HLOCAL = void*;
constexpr uint32_t LMEM_FIXED = 0x0000;
constexpr uint32_t LMEM_ZEROINIT = 0x0040;
extern "C" {
HLOCAL LocalAlloc(uint32_t flags, size_t bytes);
// Null on success.
HLOCAL LocalFree(HLOCAL block);
}
