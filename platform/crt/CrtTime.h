// Calendar time and processor time of the runtime, with pins so tests can fix what the
// generator mixes in.
#pragma once

#include <cstdint>
#include <ctime>

// Calendar time in seconds (also stored through out when given).
time_t qd_time(time_t* out);
// Processor time in clock ticks (CLOCKS_PER_SEC per second).
clock_t qd_clock();

// Pins make qd_time/qd_clock answer a fixed value until released.
void qd_pinTime(time_t value);
void qd_unpinTime();
void qd_pinClock(clock_t value);
void qd_unpinClock();
