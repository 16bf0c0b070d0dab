#pragma once

#include "transport/descriptions/SUSBDeviceInfo.h"
#include "transport/dm/SPacketBasedDevicePort.h"
#include "transport/usb/port/SUSBDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace USB {

// The USB port as its description makes it: read in packets of 1024 bytes.
class SPacketBasedUSBDevicePort : public SPacketBasedDevicePort {
public:
    static constexpr uint32_t kPacketSize = 1024;

    SPacketBasedUSBDevicePort(const SUSBDeviceInfo& info, uint32_t mode,
                              const USBSDK::SUSBDeviceHandle& device);
    ~SPacketBasedUSBDevicePort() override;

    bool release() override;

    SUSBDevicePort& innerPort() { return m_port; }

private:
    SUSBDeviceInfo m_info;
    SUSBDevicePort m_port;
};

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
