#include "framework/log/SLogPrinters.h"

#include "platform/win32/DebugConsole.h"
#include "platform/win32/FileIO.h"

#include <cstring>

namespace VantrelFramework {

namespace detail {
// Null rather than -1 at start: constant initialisation, ready before any static constructor runs.
std::atomic<void*> logFileHandle{nullptr};
std::atomic<int32_t> logFileUsers{0};
} // namespace detail

bool PrintingPolicyDebugConsole::print(const char* text) const {
    if (!enabled || text == nullptr)
        return false;
    OutputDebugStringA(text);
    return true;
}

PrintingPolicyFile::PrintingPolicyFile(const SString& path, int32_t mask)
    : enabled((mask & 2) != 0)
    , fileName(path) {
    if (detail::logFileUsers.fetch_add(1) + 1 == 1) {
        // Opened whether or not any channel writes to it, and appended to, never truncated.
        HANDLE handle =
            CreateFileA(fileName.cString(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        detail::logFileHandle.store(handle);
    }
}

PrintingPolicyFile::PrintingPolicyFile(const PrintingPolicyFile& other)
    : enabled(other.enabled)
    , fileName(other.fileName) {
    detail::logFileUsers.fetch_add(1);
}

PrintingPolicyFile& PrintingPolicyFile::operator=(const PrintingPolicyFile& other) {
    enabled = other.enabled;
    fileName = other.fileName;
    return *this;
}

PrintingPolicyFile::~PrintingPolicyFile() {
    if (detail::logFileUsers.fetch_sub(1) == 1) {
        void* handle = detail::logFileHandle.exchange(INVALID_HANDLE_VALUE);
        if (detail::isOpenLogFileHandle(handle))
            CloseHandle(handle);
    }
}

bool PrintingPolicyFile::write(const char* text) const {
    void* handle = detail::logFileHandle.load();
    if (!detail::isOpenLogFileHandle(handle) || !enabled || text == nullptr)
        return false;
    // Seek and write per line, so lines of other processes appending meanwhile are kept.
    if (SetFilePointer(handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
        return false;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint32_t written = 0;
    if (!WriteFile(handle, text, length, &written, nullptr))
        return false;
    FlushFileBuffers(handle);
    return written == length;
}

SLogPrinters::SLogPrinters(const SString& filePath, int32_t mask)
    : console((mask & 1) != 0)
    , file(filePath, mask) {}

bool SLogPrinters::print(const char* text) const {
    if (!isActive() || text == nullptr)
        return false;
    console.print(text);
    file.write(text);
    return true;
}

} // namespace VantrelFramework
