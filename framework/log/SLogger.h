#pragma once

// Log channels. A component asks for its channel once with getLogger("VF_...") and writes
// with logPrint(logger, format, ...), format being a literal of the framework formatter
// ("%ts" for framework text). What a channel writes is set by "Debug.ini" beside the host
// executable:
//
//   [Modules]
//   VF_CMN_NET=3        ; bit 0 debugger console, bit 1 "VFTest.log"
//   [Format]
//   ShowTime=1
//   ShowModule=1
//   ShowThread=1
//
// A channel whose outputs are off costs one test per logPrint: nothing is formatted.
//
// In tests: SLogCapture (framework/log/SLogCapture.h) sees every line of every channel. To
// see the real outputs instead, run the scenario in a process of its own (settings are read
// once per process) with QX_HOST_EXE=<folder>/host (Debug.ini and VFTest.log are then looked
// for in <folder>) and QX_DEBUG_CONSOLE=<file> (receives the debugger-console texts).

#include "framework/log/SLogPrinters.h"
#include "framework/strings/SString.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace VantrelFramework {

struct SLogSettings {
    SLogSettings();
    // Reads the channel's settings from "Debug.ini" and announces them on the debugger console.
    explicit SLogSettings(const char* channelName);

    SString logFilePath;
    SString moduleName; // the channel name when mask is not 0, else empty
    int32_t mask;
    bool showTime;
    bool showModule;
    bool showThread;
};

// Settings of one channel from "Debug.ini": mask from section "Modules" (0 when absent), the
// three prefix flags from section "Format"; announces the channel on the debugger console.
// False when the settings file cannot be used (everything then stays 0 and false).
bool loadLogSettings(const char* channelName, int32_t& mask, bool& showTime, bool& showModule,
                     bool& showThread);
// The host executable's folder + "VFTest.log" / "Debug.ini", however long the path.
SString getLogFilePath();
SString getDebugIniPath();
// "Module <name>", the destinations of the mask, ". For settings see: <path>\r\n", piece by piece.
void announceLogSettings(const PrintingPolicyDebugConsole& console, const char* channelName,
                         const char* settingsPath, int32_t mask);

const char* logModulesSection(); // "Modules"
const char* logFormatSection();  // "Format"
const char* logShowTimeKey();    // "ShowTime"
const char* logShowModuleKey();  // "ShowModule"
const char* logShowThreadKey();  // "ShowThread"

namespace detail {
extern std::atomic<bool> logObserverInstalled;
// Set when the registry has been destroyed (at exit, or when the plug-in unloads).
extern std::atomic<bool> logRegistryGone;
} // namespace detail

class SLogger {
public:
    // channelName names the channel to the test observer (settings.moduleName is empty for a
    // channel that writes nowhere).
    explicit SLogger(const SLogSettings& settings, const char* channelName = nullptr);

    // True when some output (or the test observer) takes this channel's lines.
    bool isActive() const {
        return printers.isActive() || detail::logObserverInstalled.load(std::memory_order_relaxed);
    }

    // The line with its prefixes and "\r\n", at most 1023 characters; true.
    bool print(const char* format, va_list args);
    // The message alone, "\n" widened to "\r\n"; the printers' result.
    bool printRaw(const char* format, va_list args);
    // Replaces every "\n" of the text in its 1024-character buffer by "\r\n", dropping what
    // no longer fits in 1023 characters.
    void expandLineEnds(char* text) const;

    const SString& channelName() const { return m_channelName; }

    SLogSettings settings;
    SLogPrinters printers;

private:
    bool emit(const char* text) const;

    SString m_channelName;
};

// The channel of that name (case-sensitive), created on first use; never null.
SLogger* getLogger(const char* channelName);

// A component's channel, looked up in the registry once and then kept, so that a log call on
// a busy path costs no look-up. The registry is destroyed before the static objects (at exit,
// or when the plug-in unloads): from then on the channel is the silent one that getLogger
// gives, never the kept pointer. Constant-initialised, so it can be a static of any scope:
//
//   SLogger* deviceLog() {
//       static SLogChannel channel("VF_CMN_DEVICE");
//       return channel.logger();
//   }
class SLogChannel {
public:
    constexpr explicit SLogChannel(const char* channelName)
        : m_name(channelName)
        , m_logger(nullptr) {}
    SLogChannel(const SLogChannel&) = delete;
    SLogChannel& operator=(const SLogChannel&) = delete;

    // Never null.
    SLogger* logger() const {
        SLogger* kept = m_logger.load(std::memory_order_acquire);
        if (kept != nullptr && !detail::logRegistryGone.load(std::memory_order_acquire))
            return kept;
        return lookUp();
    }

private:
    SLogger* lookUp() const;

    const char* m_name;
    mutable std::atomic<SLogger*> m_logger;
};

// False at once when no output of the channel is active; else prints the line, true.
inline bool logPrint(SLogger* logger, const char* format, ...) {
    if (logger == nullptr || !logger->isActive())
        return false;
    va_list args;
    va_start(args, format);
    logger->print(format, args);
    va_end(args);
    return true;
}

// Like logPrint without prefixes and line end; "\n" becomes "\r\n".
inline bool logPrintRaw(SLogger* logger, const char* format, ...) {
    if (logger == nullptr || !logger->isActive())
        return false;
    va_list args;
    va_start(args, format);
    bool result = logger->printRaw(format, args);
    va_end(args);
    return result;
}

// Test seam. While an observer is set, every channel, whatever its mask, builds each line of
// logPrint/logPrintRaw and hands the finished line (prefixes and "\r\n" included, as the
// channel's "Format" settings give them) to the observer, besides its own outputs. Calls are
// serialised. Pass null to remove it. See framework/log/SLogCapture.h.
using SLogLineObserver = void (*)(void* context, const char* channelName, const char* line);
void setLogLineObserver(SLogLineObserver observer, void* context);

} // namespace VantrelFramework
