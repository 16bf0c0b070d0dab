#include <new>

#include "transport/descriptions/SUSBDeviceInfo.h"
#include "transport/usb/port/SPacketBasedUSBDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace USB {

ISDevicePort* SUSBDeviceInfo::createPort() const {
    return new (std::nothrow) SPacketBasedUSBDevicePort(*this, m_mode, m_device);
}

void SUSBDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

// Every holder of the handle sees the record emptied, so each port searches again.
void SUSBDeviceInfo::forgetFoundDevice() {
    m_device.reset();
}

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
