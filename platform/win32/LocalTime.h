#pragma once

#include "platform/clock/Clock.h"

#include <cstdint>

extern "C" {
// Local time: the system time of the clock stand-in (virtual clock included) in the process's
// time zone (TZ).
void GetLocalTime(SYSTEMTIME* time);
}

constexpr uint32_t LOCALE_USER_DEFAULT = 0x400;
constexpr uint32_t TIME_NOMINUTESORSECONDS = 0x1;
constexpr uint32_t TIME_NOSECONDS = 0x2;
constexpr uint32_t TIME_NOTIMEMARKER = 0x4;
constexpr uint32_t TIME_FORCE24HOURFORMAT = 0x8;

extern "C" {
// The time of day (the current local time when time is null) by the picture format ("h", "hh",
// "H", "HH", "m", "mm", "s", "ss", "t", "tt", text in single quotes), or by the one locale's
// default "HH:mm:ss" when format is null. Returns the characters written with the terminator,
// the size needed when size is 0, or 0 (last error ERROR_INSUFFICIENT_BUFFER or
// ERROR_INVALID_PARAMETER).
int32_t GetTimeFormatA(uint32_t locale, uint32_t flags, const SYSTEMTIME* time, const char* format,
                       char* buffer, int32_t size);
}
