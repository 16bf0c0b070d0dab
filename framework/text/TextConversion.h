#pragma once

#include <cstdint>

#include "framework/strings/SString.h"

namespace VantrelFramework {

enum class SUtfResult : int32_t {
    SUCCESS = 0,
    SOURCE_EXHAUSTED = 1,
    TARGET_EXHAUSTED = 2,
    SOURCE_ILLEGAL = 3,
};

// On return *source stands on the character that stopped the conversion (after the last one
// converted) and *target after the last unit written. lenient 0 is strict; any other value
// lets the converter put U+FFFD where the strict mode rejects a value.
SUtfResult utf32ToUtf16(const char32_t** source, const char32_t* sourceEnd, char16_t** target,
                        char16_t* targetEnd, int lenient);
SUtfResult utf16ToUtf32(const char16_t** source, const char16_t* sourceEnd, char32_t** target,
                        char32_t* targetEnd, int lenient);
SUtfResult utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target,
                       uint8_t* targetEnd, int lenient);
SUtfResult utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target,
                       char16_t* targetEnd, int lenient);
SUtfResult utf32ToUtf8(const char32_t** source, const char32_t* sourceEnd, uint8_t** target,
                       uint8_t* targetEnd, int lenient);
SUtfResult utf8ToUtf32(const uint8_t** source, const uint8_t* sourceEnd, char32_t** target,
                       char32_t* targetEnd, int lenient);

bool isValidUtf8Sequence(const uint8_t* position, const uint8_t* end);
bool isValidUtf8(const uint8_t* position, uint32_t length);

// The "C" code page: a byte is the wide unit of the same value; a unit above 0xFF does not
// convert. A null target asks for the size of the whole terminated source. -1 for a null
// source, a count of 0 or a unit that does not convert.
int32_t mbsToWcs(char16_t* target, const char* source, uint32_t count);
int32_t wcsToMbs(char* target, const char16_t* source, uint32_t count);

bool multiByteToWide(SWideString& string, const char* text, uint32_t length);
bool multiByteToWide(SWideString& string, const char* text);
bool wideToMultiByte(SString& string, const char16_t* text, uint32_t length);
bool wideToMultiByte(SString& string, const char16_t* text);
bool utf8ToWide(SWideString& string, const char* text, uint32_t length);
bool utf8ToWide(SWideString& string, const char* text);
bool wideToUtf8(SString& string, const char16_t* text, uint32_t length);
bool wideToUtf8(SString& string, const char16_t* text);

// length 0: up to the terminator. Radix 1 to 16, digits "0123456789ABCDEF". 0 on failure.
uint32_t parseUnsigned(const char* text, uint32_t length, uint8_t radix);
uint32_t parseUnsignedW(const char16_t* text, uint32_t length, uint8_t radix);
int32_t parseSigned(const char* text, uint32_t length, uint8_t radix);
int32_t parseSignedW(const char16_t* text, uint32_t length, uint8_t radix);
// The value is stored in every case; false when nothing converted or on overflow to infinity.
bool parseDouble(const char* text, double& value);

} // namespace VantrelFramework
