#include "transport/usb/UsbLog.h"

namespace VantrelFramework {
namespace USBSDK {

SLogger* usbLog() {
    static SLogger* const logger = getLogger("VF_USB_SDK");
    return logger;
}

} // namespace USBSDK
} // namespace VantrelFramework
