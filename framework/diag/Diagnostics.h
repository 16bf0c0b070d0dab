#pragma once

// Texts about failures: hex dumps of transferred data, system error messages, assertion texts.

#include "framework/strings/SString.h"

#include <cstdint>

namespace VantrelFramework {

class SLogger;

// Size, terminator included, of the fixed text buffers the functions below fill.
constexpr uint32_t kDiagnosticTextSize = 1024;

// "%u bytes:" with the full length, " %02x" for each of the first maxShown bytes, "..." when
// not all bytes were shown. The ports pass 200 as maxShown.
SString formatHexDump(const void* data, uint32_t length, uint32_t maxShown);
// The same into a buffer of the given size, as many whole bytes as fit; a buffer under 16
// characters is left untouched.
void formatHexDumpToBuffer(const void* data, uint32_t length, char* buffer, uint32_t size);

// The system's message for the code without its line end and final full stop; "" when the
// system has none.
SString getSystemErrorText(uint32_t code);
uint32_t lastSystemError();
// The system's message (line end kept) into a kDiagnosticTextSize buffer, or
// "UNKNOWN ERROR 0x%X!" when it has none.
void formatSystemErrorCode(uint32_t code, char* buffer);

// Error-text sources besides a plain text pointer.
extern const char* const kErrorSourceEmpty;      // "" (code 0 only)
extern const char* const kErrorSourceRuntime;    // message of the current errno (code 0 only)
extern const char* const kErrorSourceSystemCode; // system message of the code (code not 0 only)
extern const char* const kErrorSourceLastError;  // system message of GetLastError() (code 0 only)

// buffer: kDiagnosticTextSize characters. textMade tells whether a text was made.
void getSystemErrorTextByCode(const char* source, int32_t code, bool* textMade, char* buffer);
void getErrorText(const char* source, int32_t code, bool* textMade, char* buffer);
void getErrorText(const char16_t* source, int32_t code, bool* textMade, char* buffer);

// Assertion texts, each cut at 1023 characters of a kDiagnosticTextSize buffer.
// "Expression  <expression>  failed!" and, with a context, "\nContext: <context> ".
void formatAssertion(const char* expression, const char* context, char* buffer);
// "<caller>,\n<file>(<line>)"; "UNKNOWN CALLER" / "UNKNOWN FILE" stand in for null.
void formatAssertionPlace(const char* caller, const char* file, int32_t line, char* buffer);

// Assertion modes; kAssertionSilent logs nothing.
constexpr int32_t kAssertionSilent = 3;
void reportAssertion(SLogger* logger, const char* expression, const char* caller, const char* file,
                     int32_t line, const char* context, int32_t mode);
void reportAssertionPlace(SLogger* logger, const char* caller, const char* file, int32_t line,
                          const char* message);
// Message box with Abort, Retry and Ignore: 2 for Abort, 1 for Retry, 0 otherwise.
int32_t showAssertionBox(const char* text, const char* place);
// Retry gives true, Abort ends the process with exit code 3, anything else false.
bool askAssertion(const char* text, const char* place);

} // namespace VantrelFramework
