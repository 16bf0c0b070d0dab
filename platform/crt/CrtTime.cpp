#include "platform/crt/CrtTime.h"

#include <atomic>

namespace {
std::atomic<bool> timePinned{false};
std::atomic<time_t> pinnedTime{0};
std::atomic<bool> clockPinned{false};
std::atomic<clock_t> pinnedClock{0};
} // namespace

time_t qd_time(time_t* out) {
    time_t now = timePinned.load() ? pinnedTime.load() : time(nullptr);
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

clock_t qd_clock() {
    return clockPinned.load() ? pinnedClock.load() : clock();
}

void qd_pinTime(time_t value) {
    pinnedTime.store(value);
    timePinned.store(true);
}

void qd_unpinTime() {
    timePinned.store(false);
}

void qd_pinClock(clock_t value) {
    pinnedClock.store(value);
    clockPinned.store(true);
}

void qd_unpinClock() {
    clockPinned.store(false);
}
