#pragma once

#include <cstddef>
#include <cstdint>

// INI files ("Debug.ini"). Sections "[name]" and "key=value" lines; section and key names
// compare without regard to case, blanks around names and values are dropped, a value in
// matching quotes loses them, lines starting with ";" are comments, the first match counts.
// A value reads as an integer like the platform reads it: optional sign, decimal or "0x"
// hexadecimal digits up to the first other character, no digits giving 0.

extern "C" {
// The key's integer, or the default when the file, section or key is missing or the value is
// empty. Last error ERROR_FILE_NOT_FOUND for a missing file, ERROR_INVALID_PARAMETER for a null
// section or key, else ERROR_SUCCESS.
uint32_t GetPrivateProfileIntA(const char* section, const char* key, int32_t defaultValue,
                               const char* fileName);
}

// The same over INI text in memory (also the fuzzing entry of the reader).
uint32_t qxProfileIntFromText(const char* text, size_t length, const char* section, const char* key,
                              int32_t defaultValue);
