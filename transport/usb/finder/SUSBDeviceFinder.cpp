#include "transport/usb/finder/SUSBDeviceFinder.h"

#include "transport/usb/enum/SUSBHostController.h"

#include <exception>

namespace VantrelFramework {
namespace USBSDK {

bool SAllFunctor::operator()(const SUSBDeviceHandle& device) {
    try {
        devices.push_back(device);
    } catch (const std::exception&) {
        // A device that cannot be kept is not handed on; the walk goes on.
    }
    return true;
}

uint32_t SUSBDeviceFinder::find(SFunctor& functor) {
    std::vector<SUSBHostController> hubs;
    if (SUSBHostController::GetUSBHostControllers(hubs) != 0)
        return 1;
    for (const SUSBHostController& hub : hubs) {
        std::vector<SUSBDeviceHandle> devices;
        if (hub.getUSBDevices(devices) != 0)
            return 1;
        for (const SUSBDeviceHandle& device : devices) {
            SUSBDeviceHandle copy(device);
            if (!functor(copy))
                return 0;
        }
    }
    return 0;
}

uint32_t SUSBDeviceFinder::findAll(std::vector<SUSBDeviceHandle>& devices) {
    devices.clear();
    SAllFunctor all(devices);
    return find(all);
}

uint32_t SUSBDeviceFinder::find(uint16_t vendorId, uint16_t productId, const SString& serialNumber,
                                const SString& product, const SString& manufacturer,
                                const SString& devicePath, SFunctor& functor) {
    SANDFilterFunctor<SFunctor> filter(vendorId, productId, serialNumber, product, manufacturer, devicePath,
                                       functor);
    return find(filter);
}

uint32_t SUSBDeviceFinder::findAll(uint16_t vendorId, uint16_t productId, const SString& serialNumber,
                                   const SString& product, const SString& manufacturer,
                                   const SString& devicePath, std::vector<SUSBDeviceHandle>& devices) {
    devices.clear();
    SAllFunctor all(devices);
    SANDFilterFunctor<SAllFunctor> filter(vendorId, productId, serialNumber, product, manufacturer,
                                          devicePath, all);
    return find(filter);
}

} // namespace USBSDK
} // namespace VantrelFramework
