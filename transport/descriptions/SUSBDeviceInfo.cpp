#include "transport/descriptions/SUSBDeviceInfo.h"

#include "transport/usb/port/SPacketBasedUSBDevicePort.h"

#include <new>

namespace VantrelFramework {
namespace Common {
namespace USB {

SUSBDeviceInfo::SUSBDeviceInfo(uint16_t vid, uint16_t pid, const char* id, const char* devicePath,
                               const char* serialNumber, const char* manufacturer, uint32_t mode)
    : ISIdDeviceInfo(vid, pid, id)
    , m_devicePath(devicePath)
    , m_serialNumber(serialNumber)
    , m_manufacturer(manufacturer)
    , m_mode(mode) {}

void SUSBDeviceInfo::setId(const char* id) {
    forgetFoundDevice();
    ISIdDeviceInfo::setId(id);
}

void SUSBDeviceInfo::setId(const SString& id) {
    forgetFoundDevice();
    ISIdDeviceInfo::setId(id);
}

void SUSBDeviceInfo::setVid(uint16_t vid) {
    forgetFoundDevice();
    ISIdDeviceInfo::setVid(vid);
}

void SUSBDeviceInfo::setPid(uint16_t pid) {
    forgetFoundDevice();
    ISIdDeviceInfo::setPid(pid);
}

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
