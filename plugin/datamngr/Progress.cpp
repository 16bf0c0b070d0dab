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

// Null when the host has not created its cancel event.
HANDLE openHostCancelEvent(const std::string& name) {
    return OpenEventA(kEventAllAccess, 0, name.c_str());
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
    return "Local\\RASTMILL_CANCELED_EVENT_" +
           std::to_string(static_cast<unsigned long>(GetCurrentProcessId()));
}

void CVFDataMngr::clearHostCancel() {
    HANDLE event = openHostCancelEvent(hostCancelEventName());
    if (!event)
        return;
    ResetEvent(event);
    CloseHandle(event);
}

bool CVFDataMngr::isHostCancelled(bool consume) {
    std::string name = hostCancelEventName();
    HANDLE event = openHostCancelEvent(name);
    if (!event)
        return false;
    bool cancelled = false;
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
        cancelled = true;
        if (consume) {
            try {
                log4cplus::Logger logger = CommonLogger();
                if (logger.isEnabledFor(kDebugLevel))
                    logger.forcedLog(kDebugLevel, LOG4CPLUS_STRING_TO_TSTRING("Canceled() :" + name),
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
