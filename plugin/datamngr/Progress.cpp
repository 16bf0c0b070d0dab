#include "plugin/datamngr/CVFDataMngr.h"

#include "Include/OutputStuff.h"
#include "platform/clock/Clock.h"
#include "platform/handles/Events.h"
#include "platform/win32/ProcessId.h"
#include "plugin/vtlog/vtlog.h"

#include <cstdio>

namespace Qorix {

namespace {

constexpr uint32_t kEventAllAccess = 0x1F0003;
constexpr log4cplus::LogLevel kDebugLevel = 10000;

// "Local\RASTMILL_CANCELED_EVENT_" + process id, built once: every progress report opens the
// event by it.
const char* cancelEventName() {
    struct Name {
        char text[64];
    };
    static const Name name = [] {
        Name built;
        std::snprintf(built.text, sizeof built.text, "Local\\RASTMILL_CANCELED_EVENT_%lu",
                      static_cast<unsigned long>(GetCurrentProcessId()));
        return built;
    }();
    return name.text;
}

// Null when the host has not created its cancel event.
HANDLE openHostCancelEvent() {
    return OpenEventA(kEventAllAccess, 0, cancelEventName());
}

// Shared by every transfer of the process.
struct ProgressThrottle {
    int32_t lastPercent = -1;
    int64_t lastSendMicroseconds = 0;
    bool timeInitialised = false;
};

ProgressThrottle throttle;

// UTC in microseconds; through the clock stand-in, so the virtual clock moves it.
int64_t utcMicroseconds() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME file;
    if (!SystemTimeToFileTime(&now, &file))
        return 0;
    uint64_t units = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return static_cast<int64_t>(units / 10);
}

bool progress(lua_State* L, const char* label, int percent, bool consumeCancel) {
    if (CVFDataMngr::isHostCancelled(consumeCancel))
        return false;
    if (!throttle.timeInitialised) {
        throttle.lastSendMicroseconds = utcMicroseconds();
        throttle.timeInitialised = true;
    }
    int64_t now = utcMicroseconds();
    if (percent == throttle.lastPercent && (now - throttle.lastSendMicroseconds) / 1000000 <= 9)
        return true;
    char text[kScriptTextSize];
    char number[16];
    std::snprintf(number, sizeof number, "%d", percent);
    copyString(text, label ? label : "", sizeof text);
    appendString(text, ":%", sizeof text);
    appendString(text, number, sizeof text);
    runScriptCallback(L, text);
    throttle.lastPercent = percent;
    throttle.lastSendMicroseconds = utcMicroseconds();
    return true;
}

} // namespace

std::string CVFDataMngr::hostCancelEventName() {
    return cancelEventName();
}

void CVFDataMngr::clearHostCancel() {
    HANDLE event = openHostCancelEvent();
    if (!event)
        return;
    ResetEvent(event);
    CloseHandle(event);
}

bool CVFDataMngr::isHostCancelled(bool consume) {
    HANDLE event = openHostCancelEvent();
    if (!event)
        return false;
    bool cancelled = false;
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
        cancelled = true;
        if (consume) {
            try {
                log4cplus::Logger logger = CommonLogger();
                if (logger.isEnabledFor(kDebugLevel))
                    logger.forcedLog(
                        kDebugLevel,
                        LOG4CPLUS_STRING_TO_TSTRING(std::string("Canceled() :") + cancelEventName()),
                        "OutputStuff.h", __LINE__);
            } catch (...) {
                // The notice is for people; the cancel itself goes on.
            }
            ResetEvent(event);
        }
    }
    CloseHandle(event);
    return cancelled;
}

bool CVFDataMngr::reportProgress(lua_State* L, const char* label, int percent) {
    // The 100 % report ends a page: a cancel seen there belongs to the next one.
    return progress(L, label, percent, percent != 100);
}

void CVFDataMngr::resetProgressThrottle() {
    throttle = ProgressThrottle();
}

} // namespace Qorix
