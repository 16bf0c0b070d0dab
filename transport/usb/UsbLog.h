#pragma once

#include "framework/log/SLogger.h"

namespace VantrelFramework {
namespace USBSDK {

// The USB layer's channel, "VF_USB_SDK".
SLogger* usbLog();

} // namespace USBSDK
} // namespace VantrelFramework
