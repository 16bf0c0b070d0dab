#pragma once

#include "framework/memory/SSP.h"
#include "framework/strings/SString.h"

#include <cstdint>
#include <map>

namespace VantrelFramework {
namespace USBSDK {

// What the device descriptor and its string descriptors tell.
struct SUSBDescriptorInfo {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    SString serialNumber;
    SString product;
    SString manufacturer;
    uint32_t bNumConfigurations = 0;

    SUSBDescriptorInfo() = default;
    SUSBDescriptorInfo(uint16_t vendor, uint16_t productId, const SString& serial, const SString& productName,
                       const SString& manufacturerName, uint32_t configurations);
};

// One registry property of the printer interface.
struct SUSBPropertyValue {
    enum Kind : uint32_t { NUMBER32 = 0, NUMBER64 = 1, TEXT = 2 };
    uint32_t kind = NUMBER32;
    uint64_t number = 0; // kinds 0 (low 32 bits) and 1
    SString text;        // kind 2

    SUSBPropertyValue() = default;
    static SUSBPropertyValue number32(uint32_t value);
    static SUSBPropertyValue number64(uint64_t value);
    static SUSBPropertyValue textValue(const SString& value);
};

struct SUSBCaseSensitiveLess {
    bool operator()(const SString& a, const SString& b) const;
};
using SUSBPropertyMap = std::map<SString, SUSBPropertyValue, SUSBCaseSensitiveLess>;

namespace Inner {

// One found device, built complete by the hub walk.
struct SUSBDeviceInfoImpl {
    SString devicePath;
    SUSBDescriptorInfo descriptor;
    SString deviceId;
    SUSBPropertyMap miscInfo;
    bool valid = false;

    SUSBDeviceInfoImpl() = default;
    SUSBDeviceInfoImpl(const SString& path, const SUSBDescriptorInfo& descriptorInfo, const SString& id,
                       const SUSBPropertyMap& properties, bool isValid);
};

} // namespace Inner

// A found device as callers see it; copies share one record. A default handle holds a new,
// empty record (none only when that record could not be allocated).
class SUSBDeviceHandle {
public:
    SUSBDeviceHandle();
    explicit SUSBDeviceHandle(const SSP<Inner::SUSBDeviceInfoImpl>& record);

    // Without a record: the process-wide empty defaults.
    const SUSBDescriptorInfo& descriptor() const;
    const SString& devicePath() const;
    const SString& deviceId() const;
    const SUSBPropertyMap& miscInfo() const;
    bool hasPath() const;
    bool isValid() const;
    // Empties the record but for its properties; the record stays shared.
    void reset();

    const SSP<Inner::SUSBDeviceInfoImpl>& record() const { return impl; }

private:
    SSP<Inner::SUSBDeviceInfoImpl> impl;
};

// The empty defaults, built when the library is loaded.
extern const SUSBDescriptorInfo emptyDescriptorInfo;
extern const SString emptyUSBString;
extern const SUSBPropertyMap emptyPropertyMap;

} // namespace USBSDK
} // namespace VantrelFramework
