#include "transport/port/SPortResult.h"

#include "platform/clock/Clock.h"

namespace VantrelFramework {
namespace Common {

const char* portResultName(SPortResult result) {
    static const char* const names[] = {"SUCCESS",      "UNKNOWN", "MISUSE",   "NOT_SUPPORTED",
                                        "ACCESS_ERROR", "TIMEOUT", "IO_ERROR", "CORRUPTED"};
    uint32_t value = static_cast<uint32_t>(result);
    return value < sizeof(names) / sizeof(names[0]) ? names[value] : "UNDEFINED";
}

const char* deviceResultName(SDeviceResult result) {
    static const char* const names[] = {"SUCCESS",      "UNKNOWN", "MISUSE",   "NOT_SUPPORTED",
                                        "ACCESS_ERROR", "TIMEOUT", "IO_ERROR", "CANCEL"};
    uint32_t value = static_cast<uint32_t>(result);
    return value < sizeof(names) / sizeof(names[0]) ? names[value] : "UNDEFINED";
}

bool isTimeout(SPortResult result) {
    return result == SPortResult::TIMEOUT;
}

SDeviceResult toDeviceResult(SPortResult result) {
    switch (result) {
    case SPortResult::SUCCESS:
        return SDeviceResult::SUCCESS;
    case SPortResult::MISUSE:
        return SDeviceResult::MISUSE;
    case SPortResult::NOT_SUPPORTED:
        return SDeviceResult::NOT_SUPPORTED;
    case SPortResult::ACCESS_ERROR:
        return SDeviceResult::ACCESS_ERROR;
    case SPortResult::TIMEOUT:
        return SDeviceResult::TIMEOUT;
    case SPortResult::IO_ERROR:
    case SPortResult::CORRUPTED:
        return SDeviceResult::IO_ERROR;
    default:
        return SDeviceResult::UNKNOWN;
    }
}

bool transportSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
    return true;
}

} // namespace Common
} // namespace VantrelFramework
