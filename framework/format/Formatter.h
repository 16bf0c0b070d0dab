#pragma once

// The framework's own printf-like formatter. Besides the usual conversions it knows the
// modifier "t": "%ts" inserts text of the framework string's character type (narrow here),
// so one format text serves whichever character type the framework strings have.
//
// Formats are always literals; outside text goes in as an argument. Integer conversions read
// exact 32-bit values ("%d"/"%i" int32_t, "%u"/"%x"/"%X"/"%o"/"%O" uint32_t), "%c" an int,
// "%s" a text pointer ("%ls" a char16_t text, "%ts" a framework-character text), "%f" a double.
//
// No printf format attribute: the checker would reject "%ts" and the char16_t texts of "%ls".

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace VantrelFramework {

// Argument-list front ends; each returns the number of characters written (terminator not counted).
int32_t formatToConsole(const char* format, va_list args);
int32_t formatToConsoleW(const char16_t* format, va_list args);
int32_t formatToFile(FILE* file, const char* format, va_list args);
int32_t formatToFileW(FILE* file, const char16_t* format, va_list args);

// Unbounded: the caller sizes the buffer for the longest text the format can produce.
int32_t formatToString(char* buffer, const char* format, va_list args);
int32_t formatToStringW(char16_t* buffer, const char16_t* format, va_list args);

// Bounded: never writes more than size characters, terminator included; cuts the output at
// size - 1 characters and terminates it when size is at least 1; size 0 writes nothing.
int32_t formatToBuffer(char* buffer, uint32_t size, const char* format, va_list args);
int32_t formatToBufferW(char16_t* buffer, uint32_t size, const char16_t* format, va_list args);

int32_t formatString(char* buffer, const char* format, ...);
int32_t formatBuffer(char* buffer, uint32_t size, const char* format, ...);

} // namespace VantrelFramework
