#include "platform/win32/LocalTime.h"

#include "platform/win32/ErrorCodes.h"
#include "platform/win32/LastError.h"

#include <cstring>
#include <ctime>
#include <string>

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr)
        return;
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    struct tm broken = {};
    broken.tm_year = utc.wYear - 1900;
    broken.tm_mon = utc.wMonth - 1;
    broken.tm_mday = utc.wDay;
    broken.tm_hour = utc.wHour;
    broken.tm_min = utc.wMinute;
    broken.tm_sec = utc.wSecond;
    time_t seconds = timegm(&broken);
    struct tm local = {};
    if (seconds == static_cast<time_t>(-1) || localtime_r(&seconds, &local) == nullptr) {
        *time = utc;
        return;
    }
    time->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->wDay = static_cast<uint16_t>(local.tm_mday);
    time->wHour = static_cast<uint16_t>(local.tm_hour);
    time->wMinute = static_cast<uint16_t>(local.tm_min);
    time->wSecond = static_cast<uint16_t>(local.tm_sec);
    time->wMilliseconds = utc.wMilliseconds;
}

namespace {

void appendNumber(std::string& text, unsigned value, bool twoDigits) {
    if (twoDigits && value < 10)
        text += '0';
    text += std::to_string(value);
}

// Returns false for a picture it cannot read (an unterminated quote).
bool expandPicture(const char* format, uint32_t flags, const SYSTEMTIME& time, std::string& text) {
    bool force24 = (flags & TIME_FORCE24HOURFORMAT) != 0;
    for (const char* p = format; *p != '\0';) {
        char c = *p;
        size_t run = 1;
        while (p[run] == c)
            ++run;
        if (c == '\'') {
            const char* end = std::strchr(p + 1, '\'');
            if (end == nullptr)
                return false;
            text.append(p + 1, static_cast<size_t>(end - p - 1));
            p = end + 1;
            continue;
        }
        bool two = run >= 2;
        switch (c) {
        case 'h':
        case 'H': {
            unsigned hour = time.wHour;
            if (c == 'h' && !force24) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            appendNumber(text, hour, two);
            break;
        }
        case 'm':
            if ((flags & TIME_NOMINUTESORSECONDS) == 0)
                appendNumber(text, time.wMinute, two);
            break;
        case 's':
            if ((flags & (TIME_NOMINUTESORSECONDS | TIME_NOSECONDS)) == 0)
                appendNumber(text, time.wSecond, two);
            break;
        case 't':
            if ((flags & TIME_NOTIMEMARKER) == 0 && !force24) {
                const char* marker = time.wHour < 12 ? "AM" : "PM";
                text.append(marker, two ? 2 : 1);
            }
            break;
        default:
            text.append(run, c);
            break;
        }
        p += run;
    }
    return true;
}

} // namespace

int32_t GetTimeFormatA(uint32_t, uint32_t flags, const SYSTEMTIME* time, const char* format, char* buffer,
                       int32_t size) {
    SYSTEMTIME now;
    if (time == nullptr) {
        GetLocalTime(&now);
        time = &now;
    }
    if (size < 0 || (size > 0 && buffer == nullptr) || time->wHour > 23 || time->wMinute > 59 ||
        time->wSecond > 59 || time->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text;
    if (format == nullptr) {
        // The one locale of the stand-in writes the 24-hour form; the minute and second
        // flags drop those parts with their separators.
        if ((flags & TIME_NOMINUTESORSECONDS) != 0)
            format = "HH";
        else if ((flags & TIME_NOSECONDS) != 0)
            format = "HH:mm";
        else
            format = "HH:mm:ss";
    }
    if (!expandPicture(format, flags, *time, text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int32_t needed = static_cast<int32_t>(text.size() + 1);
    if (size == 0)
        return needed;
    if (needed > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return needed;
}
