#include "framework/diag/Diagnostics.h"

#include "framework/format/Formatter.h"
#include "framework/log/SLogger.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/SystemMessages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace VantrelFramework {

namespace {

const char kPseudoSources[4] = {0, 0, 0, 0};

// Appends to a fixed buffer of kDiagnosticTextSize characters, stopping at its end.
void appendBounded(char* buffer, const char* text) {
    size_t length = std::strlen(buffer);
    while (length + 1 < kDiagnosticTextSize && *text != '\0')
        buffer[length++] = *text++;
    buffer[length] = '\0';
}

} // namespace

// Addresses inside one private object, so no text pointer can take them.
const char* const kErrorSourceEmpty = &kPseudoSources[0];
const char* const kErrorSourceRuntime = &kPseudoSources[1];
const char* const kErrorSourceSystemCode = &kPseudoSources[2];
const char* const kErrorSourceLastError = &kPseudoSources[3];

SString formatHexDump(const void* data, uint32_t length, uint32_t maxShown) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t shown = length < maxShown ? length : maxShown;
    if (bytes == nullptr)
        shown = 0;
    SString text;
    // Header (at most 19 characters), three per byte, "..." and the terminator.
    uint64_t room = 20 + 3 * static_cast<uint64_t>(shown) + 4;
    char* out = room <= 0xFFFFFFFFu ? text.buffer(static_cast<uint32_t>(room), 0) : nullptr;
    if (out == nullptr)
        return text;
    char* position = out + formatString(out, "%u bytes:", length);
    for (uint32_t i = 0; i < shown; ++i)
        position += formatString(position, " %02x", static_cast<uint32_t>(bytes[i]));
    if (shown < length)
        std::strcpy(position, "...");
    return SString(out);
}

void formatHexDumpToBuffer(const void* data, uint32_t length, char* buffer, uint32_t size) {
    if (buffer == nullptr || size < 16)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t header = static_cast<uint32_t>(formatBuffer(buffer, size, "%u bytes:", length));
    char* end = buffer + header + ((size - header - 1) / 3) * 3;
    char* position = buffer + header;
    uint32_t next = 0;
    while (bytes != nullptr && next < length && position < end) {
        position += formatBuffer(position, static_cast<uint32_t>(end - position + 1), " %02x",
                                 static_cast<uint32_t>(bytes[next]));
        ++next;
    }
    if (next < length)
        std::memcpy(position - 3, "...", 3);
    *end = '\0';
}

SString getSystemErrorText(uint32_t code) {
    char* message = nullptr;
    uint32_t length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                     code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        LocalFree(message);
        return SString();
    }
    SString text(message);
    LocalFree(message);
    const char trailing[] = {'\n', '\r', '.'};
    for (char c : trailing) {
        uint32_t n = text.length();
        if (n > 0 && *text.at(n - 1) == c)
            text.resize(n);
    }
    return text;
}

uint32_t lastSystemError() {
    return GetLastError();
}

void formatSystemErrorCode(uint32_t code, char* buffer) {
    if (buffer == nullptr)
        return;
    buffer[0] = '\0';
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       LANG_USER_DEFAULT, buffer, kDiagnosticTextSize, nullptr) == 0 ||
        buffer[0] == '\0')
        formatBuffer(buffer, kDiagnosticTextSize, "UNKNOWN ERROR 0x%X!", code);
}

void getSystemErrorTextByCode(const char* source, int32_t code, bool* textMade, char* buffer) {
    bool made = code == 0;
    if (buffer != nullptr) {
        if (source == kErrorSourceSystemCode) {
            made = code != 0;
            if (made)
                formatSystemErrorCode(static_cast<uint32_t>(code), buffer);
        } else if (made) {
            if (source == kErrorSourceEmpty) {
                buffer[0] = '\0';
            } else if (source == kErrorSourceRuntime) {
                buffer[0] = '\0';
                appendBounded(buffer, std::strerror(errno));
            } else if (source == kErrorSourceLastError) {
                formatSystemErrorCode(GetLastError(), buffer);
            } else if (source != nullptr) {
                buffer[0] = '\0';
                appendBounded(buffer, source);
            } else {
                made = false;
            }
        }
    } else {
        made = false;
    }
    if (textMade != nullptr)
        *textMade = made;
}

void getErrorText(const char* source, int32_t code, bool* textMade, char* buffer) {
    char work[kDiagnosticTextSize] = {};
    bool made = false;
    getSystemErrorTextByCode(source, code, &made, work);
    if (made && buffer != nullptr)
        std::memcpy(buffer, work, std::strlen(work) + 1);
    if (textMade != nullptr)
        *textMade = made;
}

void getErrorText(const char16_t* source, int32_t code, bool* textMade, char* buffer) {
    SString narrow(source);
    getErrorText(source != nullptr ? narrow.cString() : nullptr, code, textMade, buffer);
}

void formatAssertion(const char* expression, const char* context, char* buffer) {
    if (buffer == nullptr)
        return;
    buffer[0] = '\0';
    if (expression != nullptr)
        formatBuffer(buffer, kDiagnosticTextSize, "Expression  %ts  failed!", expression);
    if (context != nullptr) {
        char work[kDiagnosticTextSize] = {};
        formatBuffer(work, kDiagnosticTextSize, "\nContext: %ts ", context);
        appendBounded(buffer, work);
    }
}

void formatAssertionPlace(const char* caller, const char* file, int32_t line, char* buffer) {
    if (buffer == nullptr)
        return;
    formatBuffer(buffer, kDiagnosticTextSize, "%s,\n%s(%d)", caller != nullptr ? caller : "UNKNOWN CALLER",
                 file != nullptr ? file : "UNKNOWN FILE", line);
}

void reportAssertion(SLogger* logger, const char* expression, const char* caller, const char* file,
                     int32_t line, const char* context, int32_t mode) {
    if (mode == kAssertionSilent)
        return;
    char text[kDiagnosticTextSize] = {};
    char place[kDiagnosticTextSize] = {};
    formatAssertion(expression, context, text);
    formatAssertionPlace(caller, file, line, place);
    logPrint(logger, "%ts\n%ts", text, place);
}

void reportAssertionPlace(SLogger* logger, const char* caller, const char* file, int32_t line,
                          const char* message) {
    char place[kDiagnosticTextSize] = {};
    formatAssertionPlace(caller, file, line, place);
    logPrint(logger, "%ts\n%ts", place, message);
}

int32_t showAssertionBox(const char* text, const char* place) {
    char message[kDiagnosticTextSize] = {};
    formatBuffer(message, kDiagnosticTextSize, "%ts\n\n%ts", text, place);
    char caption[260] = {};
    const char* shownCaption = GetModuleFileNameA(nullptr, caption, sizeof caption) != 0 ? caption : nullptr;
    int32_t answer =
        MessageBoxA(nullptr, message, shownCaption,
                    MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3 | MB_TASKMODAL | MB_SETFOREGROUND);
    if (answer == IDABORT)
        return 2;
    if (answer == IDRETRY)
        return 1;
    return 0;
}

bool askAssertion(const char* text, const char* place) {
    int32_t answer = showAssertionBox(text, place);
    if (answer == 2)
        std::exit(3);
    return answer == 1;
}

} // namespace VantrelFramework
