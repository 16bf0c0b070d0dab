#pragma once

// A small polymorphic logger for the debugger console, beside the log channels: printf-style
// messages (narrow or wide) with a date-and-time stamp, a name and the thread id.

#include "framework/log/SLogPrinters.h"

#include <cstdarg>
#include <cstdint>

namespace VantrelFramework {

class AbstractLogger {
public:
    virtual bool log(const char16_t* format, ...) = 0;
    virtual bool log(const char* format, ...) = 0;
    virtual bool logRaw(const char16_t* format, ...) = 0;
    virtual bool logRaw(const char* format, ...) = 0;
    virtual ~AbstractLogger() = default;
};

// Fills a logger's settings from its name; the result is not used.
using LoggerSettingsFunction = bool (*)(const char* name, int32_t* mask, bool* showTime, bool* showModule,
                                        bool* showThread);

template <typename Policy>
class Logger;

// Console output only when bit 0 of the mask is set; a disabled logger formats nothing and
// answers true.
template <>
class Logger<PrintingPolicyDebugConsole> : public AbstractLogger {
public:
    static constexpr uint32_t kNameSize = 128;
    static constexpr uint32_t kTextSize = 1024;

    Logger(const char* name, LoggerSettingsFunction settings);
    ~Logger() override;

    bool log(const char16_t* format, ...) override;
    bool log(const char* format, ...) override;
    bool logRaw(const char16_t* format, ...) override;
    bool logRaw(const char* format, ...) override;

    const char* getName() const { return name; }
    int32_t getMask() const { return mask; }
    bool isEnabled() const { return policy.isEnabled(); }

private:
    bool printLine(const char* message) const;
    bool printRawText(char* text) const;

    char name[kNameSize];
    int32_t mask;
    bool showTime;
    bool showModule;
    bool showThread;
    PrintingPolicyDebugConsole policy;
};

// The process-wide "ODS" logger; its fixed settings keep the console output off.
AbstractLogger* getDebugConsoleLogger();
// The settings of "ODS": mask 2, no time, name and thread id.
bool debugConsoleLoggerSettings(const char* name, int32_t* mask, bool* showTime, bool* showModule,
                                bool* showThread);

} // namespace VantrelFramework
