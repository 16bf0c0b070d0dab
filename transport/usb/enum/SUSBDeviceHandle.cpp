#include "transport/usb/enum/SUSBDeviceHandle.h"

#include "framework/strings/SString.h"

#include <new>

namespace VantrelFramework {
namespace USBSDK {

SUSBDescriptorInfo::SUSBDescriptorInfo(uint16_t vendor, uint16_t productId, const SString& serial,
                                       const SString& productName, const SString& manufacturerName,
                                       uint32_t configurations)
    : idVendor(vendor)
    , idProduct(productId)
    , serialNumber(serial)
    , product(productName)
    , manufacturer(manufacturerName)
    , bNumConfigurations(configurations) {}

SUSBPropertyValue SUSBPropertyValue::number32(uint32_t value) {
    SUSBPropertyValue property;
    property.kind = NUMBER32;
    property.number = value;
    return property;
}

SUSBPropertyValue SUSBPropertyValue::number64(uint64_t value) {
    SUSBPropertyValue property;
    property.kind = NUMBER64;
    property.number = value;
    return property;
}

SUSBPropertyValue SUSBPropertyValue::textValue(const SString& value) {
    SUSBPropertyValue property;
    property.kind = TEXT;
    property.text = value;
    return property;
}

bool SUSBCaseSensitiveLess::operator()(const SString& a, const SString& b) const {
    return compareText(a.cString(), b.cString(), 0) < 0;
}

namespace Inner {

SUSBDeviceInfoImpl::SUSBDeviceInfoImpl(const SString& path, const SUSBDescriptorInfo& descriptorInfo,
                                       const SString& id, const SUSBPropertyMap& properties, bool isValid)
    : devicePath(path)
    , descriptor(descriptorInfo)
    , deviceId(id)
    , miscInfo(properties)
    , valid(isValid) {}

} // namespace Inner

SUSBDeviceHandle::SUSBDeviceHandle()
    : impl(new (std::nothrow) Inner::SUSBDeviceInfoImpl) {}

SUSBDeviceHandle::SUSBDeviceHandle(const SSP<Inner::SUSBDeviceInfoImpl>& record)
    : impl(record) {}

const SUSBDescriptorInfo& SUSBDeviceHandle::descriptor() const {
    return impl ? impl->descriptor : emptyDescriptorInfo;
}

const SString& SUSBDeviceHandle::devicePath() const {
    return impl ? impl->devicePath : emptyUSBString;
}

const SString& SUSBDeviceHandle::deviceId() const {
    return impl ? impl->deviceId : emptyUSBString;
}

const SUSBPropertyMap& SUSBDeviceHandle::miscInfo() const {
    return impl ? impl->miscInfo : emptyPropertyMap;
}

bool SUSBDeviceHandle::hasPath() const {
    return impl && !impl->devicePath.isEmpty();
}

bool SUSBDeviceHandle::isValid() const {
    return impl && impl->valid;
}

void SUSBDeviceHandle::reset() {
    if (!impl)
        return;
    impl->devicePath.clear();
    impl->descriptor = SUSBDescriptorInfo();
    impl->deviceId.clear();
    impl->valid = false;
}

} // namespace USBSDK
} // namespace VantrelFramework
