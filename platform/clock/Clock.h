#pragma once

#include <cstdint>

// Tick count, sleep, performance counter and system time.
//
// By default these read the machine's monotonic and real clocks. The virtual-clock mode
// (switched on by QxClock::setVirtualClock or by the environment variable QX_VIRTUAL_CLOCK=1
// at first use) replaces all of them by one process-wide virtual time: Sleep advances it at
// once and returns, so long waits and retry pauses run in no real time.

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

extern "C" {
// Milliseconds since start, wrapping after 2^32 ms.
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);
// Nonzero on success.
int32_t QueryPerformanceCounter(int64_t* count);
int32_t QueryPerformanceFrequency(int64_t* countsPerSecond);
// UTC.
void GetSystemTime(SYSTEMTIME* time);
// 100 ns units since 1601-01-01 UTC; nonzero on success, 0 for an invalid date.
int32_t SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
}

namespace QxClock {

void setVirtualClock(bool on);
bool isVirtualClock();

// The following act on the virtual clock only.
// Puts the tick count at the given value (time itself does not move).
void setTickCount(uint32_t tick);
// Moves virtual time on: tick count, performance counter and system time together.
void advance(uint32_t milliseconds);
// Microseconds since 1970-01-01 00:00:00 UTC that the virtual system time shows now.
void setSystemTimeMicroseconds(int64_t microsecondsSince1970);
// When false, QueryPerformanceCounter and QueryPerformanceFrequency fail.
void setPerformanceCounterAvailable(bool available);
// Total virtual milliseconds slept through Sleep since the virtual clock was switched on.
uint64_t sleptMilliseconds();

} // namespace QxClock
