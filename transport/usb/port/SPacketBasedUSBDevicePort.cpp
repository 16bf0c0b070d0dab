#include "transport/usb/port/SPacketBasedUSBDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace USB {

SPacketBasedUSBDevicePort::SPacketBasedUSBDevicePort(const SUSBDeviceInfo& info, uint32_t mode,
                                                     const USBSDK::SUSBDeviceHandle& device)
    : m_info(info)
    , m_port(m_info, mode, device) {
    setInnerPort(&m_port);
    setPacketSize(kPacketSize);
}

SPacketBasedUSBDevicePort::~SPacketBasedUSBDevicePort() {
    close();
    setInnerPort(nullptr);
}

bool SPacketBasedUSBDevicePort::release() {
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
