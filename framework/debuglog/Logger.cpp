#include "framework/debuglog/Logger.h"

#include "framework/format/Formatter.h"
#include "framework/text/TextConversion.h"
#include "platform/win32/LocalTime.h"
#include "platform/win32/ThreadId.h"

#include <cstdio>
#include <cstring>

namespace VantrelFramework {

namespace {

using ConsoleLogger = Logger<PrintingPolicyDebugConsole>;

// Wide messages go through the framework's wide formatter (its wide character is UTF-16,
// which the runtime's wide printf does not read) and then to multibyte text.
void formatWide(char* narrow, const char16_t* format, va_list args) {
    char16_t wide[ConsoleLogger::kTextSize] = {};
    formatToBufferW(wide, ConsoleLogger::kTextSize, format, args);
    std::memset(narrow, 0, ConsoleLogger::kTextSize);
    if (wcsToMbs(narrow, wide, ConsoleLogger::kTextSize - 1) < 0)
        narrow[0] = '\0';
    narrow[ConsoleLogger::kTextSize - 1] = '\0';
}

void formatNarrow(char* narrow, const char* format, va_list args) {
    std::memset(narrow, 0, ConsoleLogger::kTextSize);
    std::vsnprintf(narrow, ConsoleLogger::kTextSize, format, args);
}

void appendBounded(char* line, size_t& length, size_t limit, const char* text) {
    while (length < limit && *text != '\0')
        line[length++] = *text++;
    line[length] = '\0';
}

} // namespace

ConsoleLogger::Logger(const char* loggerName, LoggerSettingsFunction settings)
    : mask(0)
    , showTime(false)
    , showModule(false)
    , showThread(false)
    , policy(true) {
    std::memset(name, 0, sizeof name);
    if (loggerName != nullptr)
        std::strncpy(name, loggerName, kNameSize - 1);
    if (settings != nullptr)
        settings(name, &mask, &showTime, &showModule, &showThread);
    policy.enabled = (mask & 1) != 0;
}

ConsoleLogger::~Logger() = default;

bool ConsoleLogger::printLine(const char* message) const {
    char line[kTextSize] = {};
    size_t length = 0;
    const size_t limit = kTextSize - 1;
    bool prefixWritten = false;
    if (showTime) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char timeText[256];
        std::snprintf(timeText, sizeof timeText, "%4u/%02u/%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                      now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
        appendBounded(line, length, limit, "[");
        appendBounded(line, length, limit, timeText);
        appendBounded(line, length, limit, "]");
        prefixWritten = true;
    }
    if (showModule) {
        if (prefixWritten)
            appendBounded(line, length, limit, " ");
        appendBounded(line, length, limit, name);
        prefixWritten = true;
    }
    if (showThread) {
        if (prefixWritten)
            appendBounded(line, length, limit, " ");
        char threadText[128];
        std::snprintf(threadText, sizeof threadText, "%lX", static_cast<unsigned long>(GetCurrentThreadId()));
        appendBounded(line, length, limit, "{");
        appendBounded(line, length, limit, threadText);
        appendBounded(line, length, limit, "}");
        prefixWritten = true;
    }
    if (prefixWritten)
        appendBounded(line, length, limit, ": ");
    // The message gives way so that the line end always fits.
    const char* lineEnd = PrintingPolicyDebugConsole::lineEnd();
    size_t endLength = std::strlen(lineEnd);
    size_t room = limit > length + endLength ? limit - length - endLength : 0;
    appendBounded(line, length, length + room, message);
    appendBounded(line, length, limit, lineEnd);
    return policy.print(line);
}

bool ConsoleLogger::printRawText(char* text) const {
    const char* lineEnd = PrintingPolicyDebugConsole::lineEnd();
    if (std::strcmp(lineEnd, "\n") != 0) {
        char expanded[kTextSize] = {};
        size_t length = 0;
        char single[2] = {0, 0};
        for (const char* p = text; *p != '\0'; ++p) {
            single[0] = *p;
            appendBounded(expanded, length, kTextSize - 1, *p == '\n' ? lineEnd : single);
        }
        std::memcpy(text, expanded, length + 1);
    }
    return policy.print(text);
}

bool ConsoleLogger::log(const char16_t* format, ...) {
    if (!policy.isEnabled())
        return true;
    char message[kTextSize];
    va_list args;
    va_start(args, format);
    formatWide(message, format, args);
    va_end(args);
    return printLine(message);
}

bool ConsoleLogger::log(const char* format, ...) {
    if (!policy.isEnabled())
        return true;
    char message[kTextSize];
    va_list args;
    va_start(args, format);
    formatNarrow(message, format, args);
    va_end(args);
    return printLine(message);
}

bool ConsoleLogger::logRaw(const char16_t* format, ...) {
    if (!policy.isEnabled())
        return true;
    char message[kTextSize];
    va_list args;
    va_start(args, format);
    formatWide(message, format, args);
    va_end(args);
    return printRawText(message);
}

bool ConsoleLogger::logRaw(const char* format, ...) {
    if (!policy.isEnabled())
        return true;
    char message[kTextSize];
    va_list args;
    va_start(args, format);
    formatNarrow(message, format, args);
    va_end(args);
    return printRawText(message);
}

bool debugConsoleLoggerSettings(const char*, int32_t* mask, bool* showTime, bool* showModule,
                                bool* showThread) {
    *mask = 2;
    *showTime = false;
    *showModule = true;
    *showThread = true;
    return true;
}

AbstractLogger* getDebugConsoleLogger() {
    // Built on first use and destroyed at exit before the statics built at load.
    static ConsoleLogger logger("ODS", &debugConsoleLoggerSettings);
    return &logger;
}

} // namespace VantrelFramework
