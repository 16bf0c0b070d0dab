#pragma once

#include "framework/strings/SString.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"

#include <cstdint>
#include <vector>

namespace VantrelFramework {
namespace USBSDK {

// Walks every hub and hands each found device to a function object, which may stop the walk.
class SUSBDeviceFinder {
public:
    class SFunctor {
    public:
        virtual ~SFunctor() {}
        // True to go on with the walk, false to stop it.
        virtual bool operator()(const SUSBDeviceHandle& device) = 0;
    };

    // 0 success (also when the function object stopped the walk), 1 when listing the hubs or
    // walking one of them fails.
    static uint32_t find(SFunctor& functor);
    // Clears the list first.
    static uint32_t findAll(std::vector<SUSBDeviceHandle>& devices);
    // Criteria: 0 or an empty text matches any device; texts compare case-sensitively.
    static uint32_t find(uint16_t vendorId, uint16_t productId, const SString& serialNumber,
                         const SString& product, const SString& manufacturer, const SString& devicePath,
                         SFunctor& functor);
    static uint32_t findAll(uint16_t vendorId, uint16_t productId, const SString& serialNumber,
                            const SString& product, const SString& manufacturer, const SString& devicePath,
                            std::vector<SUSBDeviceHandle>& devices);
};

// Collects every device it is given.
class SAllFunctor : public SUSBDeviceFinder::SFunctor {
public:
    explicit SAllFunctor(std::vector<SUSBDeviceHandle>& list)
        : devices(list) {}
    bool operator()(const SUSBDeviceHandle& device) override;

private:
    std::vector<SUSBDeviceHandle>& devices;
};

// Passes a device on to the inner function object only when it meets every criterion.
template <class Inner>
class SANDFilterFunctor : public SUSBDeviceFinder::SFunctor {
public:
    SANDFilterFunctor(uint16_t vendor, uint16_t productId, const SString& serial, const SString& productName,
                      const SString& manufacturerName, const SString& path, Inner& innerFunctor)
        : vendorId(vendor)
        , productId(productId)
        , serialNumber(serial)
        , product(productName)
        , manufacturer(manufacturerName)
        , devicePath(path)
        , inner(&innerFunctor) {}

    bool operator()(const SUSBDeviceHandle& device) override {
        const SUSBDescriptorInfo& descriptor = device.descriptor();
        if (vendorId != 0 && vendorId != descriptor.idVendor)
            return true;
        if (productId != 0 && productId != descriptor.idProduct)
            return true;
        if (!serialNumber.isEmpty() && serialNumber.compare(0, descriptor.serialNumber, 0) != 0)
            return true;
        if (!product.isEmpty() && product.compare(0, descriptor.product, 0) != 0)
            return true;
        if (!manufacturer.isEmpty() && manufacturer.compare(0, descriptor.manufacturer, 0) != 0)
            return true;
        if (!devicePath.isEmpty() && devicePath.compare(0, device.devicePath(), 0) != 0)
            return true;
        return (*inner)(device);
    }

private:
    uint16_t vendorId;
    uint16_t productId;
    SString serialNumber;
    SString product;
    SString manufacturer;
    SString devicePath;
    Inner* inner;
};

} // namespace USBSDK
} // namespace VantrelFramework
