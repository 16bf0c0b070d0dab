#pragma once

#include "framework/strings/SString.h"

#include <atomic>
#include <cstdint>

namespace VantrelFramework {

namespace detail {
// The one shared log file: its handle (null or -1 when not open) and its number of users.
extern std::atomic<void*> logFileHandle;
extern std::atomic<int32_t> logFileUsers;
inline bool isOpenLogFileHandle(void* handle) {
    return handle != nullptr && handle != reinterpret_cast<void*>(static_cast<intptr_t>(-1));
}
} // namespace detail

// Debugger-console output of a channel (and of the debug-console logger).
class PrintingPolicyDebugConsole {
public:
    explicit PrintingPolicyDebugConsole(bool enabled = false)
        : enabled(enabled) {}

    // OutputDebugStringA of the text; false when disabled or for a null text.
    bool print(const char* text) const;
    static const char* lineEnd() { return "\r\n"; }
    bool isEnabled() const { return enabled; }

    bool enabled;
};

// Output of a channel to the one shared log file. Every living object counts as one user of
// the process-wide file handle: the first user opens the file, the last one closes it.
class PrintingPolicyFile {
public:
    PrintingPolicyFile(const SString& path, int32_t mask);
    PrintingPolicyFile(const PrintingPolicyFile& other);
    PrintingPolicyFile& operator=(const PrintingPolicyFile& other);
    ~PrintingPolicyFile();

    bool isActive() const {
        return enabled && detail::isOpenLogFileHandle(detail::logFileHandle.load(std::memory_order_relaxed));
    }
    // Appends the text at the end of the file; false when nothing (or not all) was written.
    bool write(const char* text) const;

    bool enabled;
    SString fileName;
};

class SLogPrinters {
public:
    SLogPrinters(const SString& filePath, int32_t mask);

    bool isActive() const { return console.enabled || file.isActive(); }
    // Console first, then the file; true whatever the file write gave.
    bool print(const char* text) const;
    static const char* lineEnd() { return "\r\n"; }

    PrintingPolicyDebugConsole console;
    PrintingPolicyFile file;
};

// Number of living PrintingPolicyFile objects and whether the shared file is open.
inline int32_t logFileUserCount() {
    return detail::logFileUsers.load();
}
inline bool isLogFileOpen() {
    return detail::isOpenLogFileHandle(detail::logFileHandle.load());
}

} // namespace VantrelFramework
