#include "framework/threads/STime.h"

#include "platform/clock/Clock.h"

namespace VantrelFramework {

double readClockFrequency() {
    int64_t count = 0;
    int64_t frequency = 0;
    if (QueryPerformanceCounter(&count) && QueryPerformanceFrequency(&frequency))
        return static_cast<double>(frequency);
    return -1.0;
}

STime STime::now(int32_t clock) {
    if (clock == MonotonicClock && clockFrequency > 0) {
        int64_t count = 0;
        if (!QueryPerformanceCounter(&count))
            return STime();
        return fromMicroseconds(
            static_cast<int64_t>(static_cast<double>(count) * 1000000.0 / clockFrequency));
    }
    if (clock == WallClock || clock == MonotonicClock) {
        SYSTEMTIME systemTime;
        FILETIME fileTime;
        GetSystemTime(&systemTime);
        if (!SystemTimeToFileTime(&systemTime, &fileTime))
            return STime();
        uint64_t units = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
        return fromMicroseconds(static_cast<int64_t>((units - 116444736000000000ULL) / 10));
    }
    return STime();
}

} // namespace VantrelFramework
