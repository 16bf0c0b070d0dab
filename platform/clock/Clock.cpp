#include "platform/clock/Clock.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sched.h>

namespace {

struct VirtualClock {
    std::mutex mutex;
    uint64_t micros = 0;     // virtual time since the mode was switched on
    uint32_t tickOffset = 0; // tick count = micros / 1000 + tickOffset (mod 2^32)
    int64_t wallBase = 0;    // system time (us since 1970) at micros == 0
    bool counterAvailable = true;
    uint64_t slept = 0;
};

VirtualClock& virtualClock() {
    static VirtualClock* clock = new VirtualClock;
    return *clock;
}

std::atomic<int> virtualMode{-1}; // -1: not decided yet (environment read at first use)

int64_t realMicrosSince1970() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void resetVirtual() {
    VirtualClock& c = virtualClock();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.micros = 0;
    c.tickOffset = 0;
    c.wallBase = realMicrosSince1970();
    c.counterAvailable = true;
    c.slept = 0;
}

bool isVirtual() {
    int mode = virtualMode.load(std::memory_order_acquire);
    if (mode < 0) {
        const char* env = std::getenv("QX_VIRTUAL_CLOCK");
        bool on = env && std::strcmp(env, "1") == 0;
        int expected = -1;
        if (virtualMode.compare_exchange_strong(expected, on ? 1 : 0) && on)
            resetVirtual();
        mode = virtualMode.load(std::memory_order_acquire);
    }
    return mode == 1;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void toSystemTime(int64_t micros, SYSTEMTIME* t) {
    int64_t seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    int64_t rest = micros - seconds * 1000000;
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t secOfDay = seconds - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    t->wYear = static_cast<uint16_t>(y);
    t->wMonth = static_cast<uint16_t>(m);
    t->wDay = static_cast<uint16_t>(d);
    t->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
    t->wHour = static_cast<uint16_t>(secOfDay / 3600);
    t->wMinute = static_cast<uint16_t>(secOfDay / 60 % 60);
    t->wSecond = static_cast<uint16_t>(secOfDay % 60);
    t->wMilliseconds = static_cast<uint16_t>(rest / 1000);
}

} // namespace

uint32_t GetTickCount() {
    if (isVirtual()) {
        VirtualClock& c = virtualClock();
        std::lock_guard<std::mutex> guard(c.mutex);
        return static_cast<uint32_t>(c.micros / 1000) + c.tickOffset;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t milliseconds) {
    if (isVirtual()) {
        {
            VirtualClock& c = virtualClock();
            std::lock_guard<std::mutex> guard(c.mutex);
            c.micros += static_cast<uint64_t>(milliseconds) * 1000;
            c.slept += milliseconds;
        }
        // Lets the threads that wait for this one's virtual time run.
        sched_yield();
        return;
    }
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec want;
    want.tv_sec = milliseconds / 1000;
    want.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&want, &want) != 0 && errno == EINTR) {
    }
}

int32_t QueryPerformanceCounter(int64_t* count) {
    if (!count)
        return 0;
    if (isVirtual()) {
        VirtualClock& c = virtualClock();
        std::lock_guard<std::mutex> guard(c.mutex);
        if (!c.counterAvailable)
            return 0;
        *count = static_cast<int64_t>(c.micros);
        return 1;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return 1;
}

int32_t QueryPerformanceFrequency(int64_t* countsPerSecond) {
    if (!countsPerSecond)
        return 0;
    if (isVirtual()) {
        VirtualClock& c = virtualClock();
        std::lock_guard<std::mutex> guard(c.mutex);
        if (!c.counterAvailable)
            return 0;
        *countsPerSecond = 1000000;
        return 1;
    }
    *countsPerSecond = 1000000000;
    return 1;
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time)
        return;
    int64_t micros;
    if (isVirtual()) {
        VirtualClock& c = virtualClock();
        std::lock_guard<std::mutex> guard(c.mutex);
        micros = c.wallBase + static_cast<int64_t>(c.micros);
    } else {
        micros = realMicrosSince1970();
    }
    toSystemTime(micros, time);
}

int32_t SystemTimeToFileTime(const SYSTEMTIME* t, FILETIME* fileTime) {
    static const unsigned monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!t || !fileTime)
        return 0;
    if (t->wYear < 1601 || t->wYear > 30827 || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 ||
        t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59 || t->wMilliseconds > 999)
        return 0;
    unsigned days = monthDays[t->wMonth - 1] + (t->wMonth == 2 && isLeap(t->wYear) ? 1 : 0);
    if (t->wDay > days)
        return 0;
    // 1601-01-01 is day -134774 of the 1970 count.
    int64_t day = daysFromCivil(t->wYear, t->wMonth, t->wDay) + 134774;
    uint64_t seconds = static_cast<uint64_t>(day) * 86400 + t->wHour * 3600u + t->wMinute * 60u + t->wSecond;
    uint64_t units = seconds * 10000000 + static_cast<uint64_t>(t->wMilliseconds) * 10000;
    fileTime->dwLowDateTime = static_cast<uint32_t>(units);
    fileTime->dwHighDateTime = static_cast<uint32_t>(units >> 32);
    return 1;
}

namespace QxClock {

void setVirtualClock(bool on) {
    if (on)
        resetVirtual();
    virtualMode.store(on ? 1 : 0, std::memory_order_release);
}

bool isVirtualClock() {
    return isVirtual();
}

void setTickCount(uint32_t tick) {
    VirtualClock& c = virtualClock();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.tickOffset = tick - static_cast<uint32_t>(c.micros / 1000);
}

void advance(uint32_t milliseconds) {
    VirtualClock& c = virtualClock();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.micros += static_cast<uint64_t>(milliseconds) * 1000;
}

void setSystemTimeMicroseconds(int64_t microsecondsSince1970) {
    VirtualClock& c = virtualClock();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.wallBase = microsecondsSince1970 - static_cast<int64_t>(c.micros);
}

void setPerformanceCounterAvailable(bool available) {
    VirtualClock& c = virtualClock();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.counterAvailable = available;
}

uint64_t sleptMilliseconds() {
    VirtualClock& c = virtualClock();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.slept;
}

} // namespace QxClock
