#pragma once

#include <cstdint>

#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace QORIXSDK {

// Result of every operation of the QORIX layer.
enum class SQORIXResult : uint32_t {
    SUCCESS = 0,
    DEVICE_CANCEL = 1,
    USER_CANCEL = 2,
    UNKNOWN_ERROR = 3,
    MISUSE = 4,
    BUSY = 5,
    PROTOCOL_ERROR = 6,
    SECURITY_ERROR = 7,
    DEVICE_ACCESS_ERROR = 8,
    DEVICE_IO_ERROR = 9,
    DEVICE_TIMEOUT = 10,
    NOT_SUPPORTED = 11,
};

// "UNDEFINED" for a value outside the table.
const char* qorixResultName(SQORIXResult result);
const char* qorixResultName(uint32_t value);

SQORIXResult toQORIXResult(Common::SDeviceResult result);

} // namespace QORIXSDK
} // namespace VantrelFramework
