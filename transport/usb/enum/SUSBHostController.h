#pragma once

#include "framework/strings/SString.h"
#include "platform/handles/Handles.h"
#include "platform/usb/UsbPlatform.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"

#include <cstdint>
#include <vector>

namespace VantrelFramework {
namespace USBSDK {

// One USB hub of the machine, by its device-interface path.
class SUSBHostController {
public:
    SUSBHostController() = default;
    explicit SUSBHostController(const SString& hubPath)
        : path(hubPath) {}

    // Every hub interface of the machine (root and external hubs); 0 success, 1 failure.
    static uint32_t GetUSBHostControllers(std::vector<SUSBHostController>& hubs);
    // Appends a record for every connected device on the hub's ports that is not a hub and
    // has a printer-class interface; 0 success, 1 when the hub cannot be opened or read.
    uint32_t getUSBDevices(std::vector<SUSBDeviceHandle>& devices) const;

    const SString& devicePath() const { return path; }

private:
    SString path;
};

// The 35-byte head of a hub's node-connection record, as the hub returned it.
struct SUSBConnectionHead {
    static const uint32_t kSize = 35;
    uint8_t bytes[kSize] = {};

    uint32_t connectionIndex() const;
    // The 18-byte device descriptor starts at offset 4.
    const uint8_t* deviceDescriptor() const { return bytes + 4; }
    uint16_t idVendor() const;
    uint16_t idProduct() const;
    uint8_t iManufacturer() const { return bytes[4 + 14]; }
    uint8_t iProduct() const { return bytes[4 + 15]; }
    uint8_t iSerialNumber() const { return bytes[4 + 16]; }
    uint8_t bNumConfigurations() const { return bytes[4 + 17]; }
    bool deviceIsHub() const { return bytes[24] != 0; }
    uint32_t connectionStatus() const;
};

// The steps of the hub walk; each answers 0 on success, 1 on failure.
uint32_t GetPortConnectionInfo(HANDLE hub, uint32_t port, SUSBConnectionHead& head);
uint32_t GetPortDriverName(HANDLE hub, uint32_t port, SString& driverKey);
uint32_t GetStringDescriptor(HANDLE hub, uint32_t port, uint8_t index, SString& text);
uint32_t GetDeviceInstanceId(const SString& driverKey, SString& instanceId);
uint32_t GetChildDevicePath(const SString& instanceId, SString& path, SUSBPropertyMap& properties);
void FillMiscInfoMap(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, SUSBPropertyMap& properties);
void AddMiscInfoEntry(HKEY key, const char* valueName, SUSBPropertyMap& properties);
uint32_t GetDeviceId(const SString& path, SString& deviceId);

} // namespace USBSDK
} // namespace VantrelFramework
