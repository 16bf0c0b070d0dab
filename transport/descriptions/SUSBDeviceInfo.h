#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISIdDeviceInfo.h"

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

private:
    void forgetFoundDevice();

    SString m_devicePath;
    SString m_serialNumber;
    SString m_manufacturer;
    uint32_t m_mode;
    // Carried along with every copy; nothing reads them.
    [[maybe_unused]] uint32_t m_reservedValue = 0;
    SString m_reservedText;
};

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
