#include "platform/crt/Stdout.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex captureLock;
bool capturing = false;
std::string captured;
} // namespace

int qd_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::lock_guard<std::mutex> hold(captureLock);
    int written;
    if (capturing) {
        va_list sizing;
        va_copy(sizing, args);
        int length = vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (length > 0) {
            size_t start = captured.size();
            captured.resize(start + static_cast<size_t>(length) + 1);
            vsnprintf(&captured[start], static_cast<size_t>(length) + 1, format, args);
            captured.resize(start + static_cast<size_t>(length));
        }
        written = length;
    } else {
        written = vprintf(format, args);
    }
    va_end(args);
    return written;
}

void qd_beginStdoutCapture() {
    std::lock_guard<std::mutex> hold(captureLock);
    capturing = true;
    captured.clear();
}

std::string qd_endStdoutCapture() {
    std::lock_guard<std::mutex> hold(captureLock);
    capturing = false;
    std::string result;
    result.swap(captured);
    return result;
}
