#include "qorix/protocol/SQORIXResult.h"

namespace VantrelFramework {
namespace QORIXSDK {

namespace {
const char* const kNames[] = {
    "SUCCESS",        "DEVICE_CANCEL",  "USER_CANCEL",    "UNKNOWN_ERROR",       "MISUSE",
    "BUSY",           "PROTOCOL_ERROR", "SECURITY_ERROR", "DEVICE_ACCESS_ERROR", "DEVICE_IO_ERROR",
    "DEVICE_TIMEOUT", "NOT_SUPPORTED",
};
} // namespace

const char* qorixResultName(uint32_t value) {
    if (value >= sizeof(kNames) / sizeof(kNames[0]))
        return "UNDEFINED";
    return kNames[value];
}

const char* qorixResultName(SQORIXResult result) {
    return qorixResultName(static_cast<uint32_t>(result));
}

SQORIXResult toQORIXResult(Common::SDeviceResult result) {
    using Common::SDeviceResult;
    switch (result) {
    case SDeviceResult::SUCCESS:
        return SQORIXResult::SUCCESS;
    case SDeviceResult::MISUSE:
        return SQORIXResult::MISUSE;
    case SDeviceResult::NOT_SUPPORTED:
        return SQORIXResult::NOT_SUPPORTED;
    case SDeviceResult::ACCESS_ERROR:
        return SQORIXResult::DEVICE_ACCESS_ERROR;
    case SDeviceResult::TIMEOUT:
        return SQORIXResult::DEVICE_TIMEOUT;
    case SDeviceResult::IO_ERROR:
        return SQORIXResult::DEVICE_IO_ERROR;
    default:
        return SQORIXResult::UNKNOWN_ERROR;
    }
}

} // namespace QORIXSDK
} // namespace VantrelFramework
