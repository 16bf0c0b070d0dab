#pragma once

#include <cstdint>

#include "transport/descriptions/SUSBDeviceInfo.h"
#include "transport/port/ISDevicePort.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"
#include "transport/usb/io/SUSBResult.h"

namespace VantrelFramework {
namespace USBSDK {
class SUSBDevice;
class SUSBDeviceControl;
class SUSBInterface;
} // namespace USBSDK

namespace Common {
namespace USB {

// How the USB layer's results reach the engine: at open, and in transfers (where a device that
// refuses access or corrupts data is reported CORRUPTED, so the engine gives it up).
SPortResult openResultOf(USBSDK::SUSBResult result);
SPortResult transferResultOf(USBSDK::SUSBResult result);

// A USB printer-class scanner reached straight through the USB layer: bulk pipes for the data
// and, by mode, endpoint zero. Uses the description's found device when it still holds one,
// else searches for exactly one matching device.
class SUSBDevicePort : public ISDevicePort {
public:
    SUSBDevicePort(const SUSBDeviceInfo& info, uint32_t mode, const USBSDK::SUSBDeviceHandle& device);
    ~SUSBDevicePort() override;
    SUSBDevicePort(const SUSBDevicePort&) = delete;
    SUSBDevicePort& operator=(const SUSBDevicePort&) = delete;

    bool release() override;
    SPortResult open() override;
    bool isOpen() override;
    SPortResult write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) override;
    SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) override;
    bool flush() override;
    SPortResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                      uint16_t wIndex, uint8_t* data, uint16_t length, uint32_t& transferred,
                                      uint32_t timeoutMs) override;
    bool close() override;
    bool getLocalIpAddress(uint8_t (&ipv6)[16]) override;
    bool getLocalIpAddress(uint8_t (&ipv4)[4]) override;
    bool getLocalIpAddress(SString& text) override;

    // The device in use (kept across close).
    const USBSDK::SUSBDeviceHandle& currentDevice() const { return m_current; }

private:
    SPortResult findDevice();

    SUSBDeviceInfo m_info;
    uint32_t m_mode;
    USBSDK::SUSBDeviceHandle m_preselected;
    USBSDK::SUSBDeviceHandle m_current;
    USBSDK::SUSBDevice* m_device = nullptr;
    USBSDK::SUSBDeviceControl* m_control = nullptr;
    USBSDK::SUSBInterface* m_interface = nullptr;
};

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
