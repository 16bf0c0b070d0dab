#pragma once

#include <cstdint>

namespace VantrelFramework {

// Performance-counter frequency in counts per second; -1.0 while the counter is unavailable.
// Set once at load (program/, or framework/modules/ in programs without the plug-in), before
// anything reads a clock.
extern double clockFrequency;

// QueryPerformanceCounter, then QueryPerformanceFrequency: the frequency when both work,
// otherwise -1.0.
double readClockFrequency();

// Signed 64-bit count of microseconds.
class STime {
public:
    enum Clock : int32_t { WallClock = 0, MonotonicClock = 1 };

    STime()
        : value(0) {}
    STime(uint32_t low, int32_t high)
        : value(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low)) {}

    // Clock 0: microseconds since 1970-01-01 UTC; clock 1: the performance counter (the wall
    // clock when the counter is unavailable); any other clock: 0.
    static STime now(int32_t clock);
    static STime fromMilliseconds(int32_t ms) { return fromMicroseconds(static_cast<int64_t>(ms) * 1000); }
    static STime fromSeconds(int32_t s) { return fromMicroseconds(static_cast<int64_t>(s) * 1000000); }
    static STime fromMicroseconds(int64_t us) {
        STime t;
        t.value = us;
        return t;
    }

    int64_t milliseconds() const { return value / 1000; }
    int64_t seconds() const { return value / 1000000; }
    int64_t microseconds() const { return value; }
    uint32_t low() const { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }
    int32_t high() const { return static_cast<int32_t>(static_cast<uint64_t>(value) >> 32); }

    STime operator+(const STime& o) const {
        return fromMicroseconds(
            static_cast<int64_t>(static_cast<uint64_t>(value) + static_cast<uint64_t>(o.value)));
    }
    STime operator-(const STime& o) const {
        return fromMicroseconds(
            static_cast<int64_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(o.value)));
    }
    bool operator<(const STime& o) const { return value < o.value; }
    bool operator<=(const STime& o) const { return value <= o.value; }
    bool operator==(const STime& o) const { return value == o.value; }

private:
    int64_t value;
};

} // namespace VantrelFramework
