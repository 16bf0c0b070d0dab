#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace USBSDK {

// Result of the USB layer. Values 4 and 10 are never produced here; the USB port still maps them.
enum class SUSBResult : uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,
    NOT_SUPPORTED = 3,
    RESERVED_4 = 4,
    TIMEOUT = 5,
    NO_ACCESS = 6,
    IO_FAILURE = 7,
    BUSY = 8,
    DATA_ERROR = 9,
    RESERVED_10 = 10,
};

// The layer's reading of a Windows error code; 0 and every code not listed are UNKNOWN.
SUSBResult translateWin32Error(uint32_t code);

} // namespace USBSDK
} // namespace VantrelFramework
