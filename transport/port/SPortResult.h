#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace Common {

// Result of one port operation.
enum class SPortResult : uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,
    NOT_SUPPORTED = 3,
    ACCESS_ERROR = 4,
    TIMEOUT = 5,
    IO_ERROR = 6,
    CORRUPTED = 7,
};

// Result of the device facade, its engine and the MPS wake-up.
enum class SDeviceResult : uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,
    NOT_SUPPORTED = 3,
    ACCESS_ERROR = 4,
    TIMEOUT = 5,
    IO_ERROR = 6,
    CANCEL = 7,
};

const char* portResultName(SPortResult result);
const char* deviceResultName(SDeviceResult result);

// The only port result that the engine retries.
bool isTimeout(SPortResult result);

SDeviceResult toDeviceResult(SPortResult result);

// Waits the given milliseconds; the engine's and the ports' delays go through here.
bool transportSleep(uint32_t milliseconds);

} // namespace Common
} // namespace VantrelFramework
