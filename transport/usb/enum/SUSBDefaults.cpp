// The empty default USB records for programs without the plug-in. In the plug-in they are built
// with the program's other static objects, and this unit stays out of the link.

#include "transport/usb/enum/SUSBDeviceHandle.h"

namespace VantrelFramework {
namespace USBSDK {

const SUSBDescriptorInfo emptyDescriptorInfo;
const SString emptyUSBString;
const SUSBPropertyMap emptyPropertyMap;

} // namespace USBSDK
} // namespace VantrelFramework
