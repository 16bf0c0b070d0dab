#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISIdDeviceInfo.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"

namespace VantrelFramework {
namespace Common {
namespace USB {

// A USB printer-class device, found by the inherited ids and the texts below (empty or zero
// matches anything).
class SUSBDeviceInfo : public ISIdDeviceInfo {
public:
    enum Mode : uint32_t { OnlyPipes = 0, OnlyEPZ = 1, PipesAndEPZ = 2 };

    SUSBDeviceInfo(uint16_t vid, uint16_t pid, const char* id, const char* devicePath = nullptr,
                   const char* serialNumber = nullptr, const char* manufacturer = nullptr,
                   uint32_t mode = PipesAndEPZ);
    // With a device found earlier; its port opens that device while the record stays valid.
    SUSBDeviceInfo(uint16_t vid, uint16_t pid, const char* id, const char* devicePath,
                   const char* serialNumber, const char* manufacturer, uint32_t mode,
                   const USBSDK::SUSBDeviceHandle& device)
        : SUSBDeviceInfo(vid, pid, id, devicePath, serialNumber, manufacturer, mode) {
        m_device = device;
    }
    // Copies share the found device's record.
    SUSBDeviceInfo(const SUSBDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;

    // Changing a search criterion drops the device found earlier, so the port searches again.
    void setId(const char* id) override;
    void setId(const SString& id) override;
    void setVid(uint16_t vid) override;
    void setPid(uint16_t pid) override;

    const SString& devicePath() const { return m_devicePath; }
    const SString& serialNumber() const { return m_serialNumber; }
    const SString& manufacturer() const { return m_manufacturer; }
    uint32_t mode() const { return m_mode; }
    const USBSDK::SUSBDeviceHandle& device() const { return m_device; }

private:
    void forgetFoundDevice();

    SString m_devicePath;
    SString m_serialNumber;
    SString m_manufacturer;
    uint32_t m_mode;
    // Carried along with every copy; nothing reads them.
    [[maybe_unused]] uint32_t m_reservedValue = 0;
    SString m_reservedText;
    USBSDK::SUSBDeviceHandle m_device;
};

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
