#pragma once

#include <cstdint>

#include "framework/memory/SSP.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"
#include "transport/usb/io/SUSBResult.h"

namespace VantrelFramework {
namespace USBSDK {

namespace Inner {
class SUSBDeviceImpl;
class SUSBDeviceControlImpl;
class SUSBInterfaceImpl;
} // namespace Inner

// A found USB printer-class device, opened by its device-interface path. Control and
// interface objects made over it share its implementation.
class SUSBDevice {
public:
    explicit SUSBDevice(const SUSBDeviceHandle& device);
    ~SUSBDevice();

    SUSBResult open();
    bool isOpen() const;
    // False while a control or interface object is open on the device.
    bool close();
    // Configuration selection is not offered on this platform.
    bool selectConfiguration(uint8_t configuration, uint8_t alternateSetting);

private:
    friend class SUSBDeviceControl;
    friend class SUSBInterface;
    SSP<Inner::SUSBDeviceImpl> impl;
};

// Requests on endpoint zero; only device-to-host vendor (0xC1) and class (0xA1) requests.
class SUSBDeviceControl {
public:
    explicit SUSBDeviceControl(const SUSBDevice& device);
    ~SUSBDeviceControl();
    SUSBDeviceControl(const SUSBDeviceControl&) = delete;
    SUSBDeviceControl& operator=(const SUSBDeviceControl&) = delete;

    SUSBResult open();
    bool isOpen() const;
    void close();
    SUSBResult controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint8_t* data, uint16_t length, uint32_t timeoutMs, uint16_t& transferred);
    // Not offered on this platform: NOT_SUPPORTED.
    SUSBResult resetDevice();
    SUSBResult getPortStatus(uint8_t& status);

private:
    Inner::SUSBDeviceControlImpl* impl;
};

// The bulk pipes of the printer interface.
class SUSBInterface {
public:
    explicit SUSBInterface(const SUSBDevice& device);
    ~SUSBInterface();
    SUSBInterface(const SUSBInterface&) = delete;
    SUSBInterface& operator=(const SUSBInterface&) = delete;

    SUSBResult open();
    bool isOpen() const;
    void close();
    // At most 4096 bytes per call; callers loop.
    SUSBResult bulkRead(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& received);
    // One time limit covers the whole write.
    SUSBResult bulkWrite(const uint8_t* data, uint32_t length, uint32_t timeoutMs, uint32_t& written);
    // Not offered on this platform: NOT_SUPPORTED.
    SUSBResult resetPipe(uint8_t endpoint);
    SUSBResult interruptTransfer(uint8_t endpoint, uint8_t* buffer, uint32_t size, uint32_t timeoutMs,
                                 uint32_t& transferred);
    SUSBResult abortPipe(uint8_t endpoint);

private:
    Inner::SUSBInterfaceImpl* impl;
};

} // namespace USBSDK
} // namespace VantrelFramework
