#include "transport/usb/io/SUSBResult.h"

namespace VantrelFramework {
namespace USBSDK {

SUSBResult translateWin32Error(uint32_t code) {
    switch (code) {
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 5:   // ERROR_ACCESS_DENIED
    case 123: // ERROR_INVALID_NAME
    case 161: // ERROR_BAD_PATHNAME
        return SUSBResult::NO_ACCESS;
    case 23: // ERROR_CRC
        return SUSBResult::DATA_ERROR;
    case 31:  // ERROR_GEN_FAILURE
    case 995: // ERROR_OPERATION_ABORTED
        return SUSBResult::IO_FAILURE;
    case 170: // ERROR_BUSY
    case 231: // ERROR_PIPE_BUSY
        return SUSBResult::BUSY;
    default:
        return SUSBResult::UNKNOWN;
    }
}

} // namespace USBSDK
} // namespace VantrelFramework
