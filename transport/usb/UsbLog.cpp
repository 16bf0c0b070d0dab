#include "transport/usb/UsbLog.h"

namespace VantrelFramework {
namespace USBSDK {

SLogger* usbLog() {
    static SLogChannel channel("VF_USB_SDK");
    return channel.logger();
}

} // namespace USBSDK
} // namespace VantrelFramework
