#include "transport/usb/io/SUSBDevice.h"

#include <new>

#include "transport/usb/io/SUSBDeviceImpl.h"

namespace VantrelFramework {
namespace USBSDK {

// --- SUSBDevice ---

SUSBDevice::SUSBDevice(const SUSBDeviceHandle& device) {
    Inner::SUSBDeviceImpl* made = new (std::nothrow) Inner::SUSBDeviceImpl(device);
    if (made != nullptr)
        impl.reset(made);
}

SUSBDevice::~SUSBDevice() = default;

SUSBResult SUSBDevice::open() {
    return impl ? impl->open() : SUSBResult::UNKNOWN;
}

bool SUSBDevice::isOpen() const {
    return impl ? impl->isOpen() : false;
}

bool SUSBDevice::close() {
    return impl ? impl->close() : false;
}

bool SUSBDevice::selectConfiguration(uint8_t, uint8_t) {
    return false;
}

// --- SUSBDeviceControl ---

SUSBDeviceControl::SUSBDeviceControl(const SUSBDevice& device)
    : impl(new (std::nothrow) Inner::SUSBDeviceControlImpl(device.impl)) {}

SUSBDeviceControl::~SUSBDeviceControl() {
    delete impl;
}

SUSBResult SUSBDeviceControl::open() {
    return impl != nullptr ? impl->open() : SUSBResult::UNKNOWN;
}

bool SUSBDeviceControl::isOpen() const {
    return impl != nullptr && impl->isOpen();
}

void SUSBDeviceControl::close() {
    if (impl != nullptr)
        impl->close();
}

SUSBResult SUSBDeviceControl::controlTransfer(uint8_t requestType, uint8_t request, uint16_t value,
                                              uint16_t index, uint8_t* data, uint16_t length,
                                              uint32_t timeoutMs, uint16_t& transferred) {
    if (impl == nullptr)
        return SUSBResult::UNKNOWN;
    return impl->controlTransfer(requestType, request, value, index, data, length, timeoutMs, transferred);
}

SUSBResult SUSBDeviceControl::resetDevice() {
    return SUSBResult::NOT_SUPPORTED;
}

SUSBResult SUSBDeviceControl::getPortStatus(uint8_t&) {
    return SUSBResult::NOT_SUPPORTED;
}

// --- SUSBInterface ---

SUSBInterface::SUSBInterface(const SUSBDevice& device)
    : impl(new (std::nothrow) Inner::SUSBInterfaceImpl(device.impl)) {}

SUSBInterface::~SUSBInterface() {
    delete impl;
}

SUSBResult SUSBInterface::open() {
    return impl != nullptr ? impl->open() : SUSBResult::UNKNOWN;
}

bool SUSBInterface::isOpen() const {
    return impl != nullptr && impl->isOpen();
}

void SUSBInterface::close() {
    if (impl != nullptr)
        impl->close();
}

SUSBResult SUSBInterface::bulkRead(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& received) {
    if (impl == nullptr)
        return SUSBResult::UNKNOWN;
    return impl->bulkRead(buffer, size, timeoutMs, received);
}

SUSBResult SUSBInterface::bulkWrite(const uint8_t* data, uint32_t length, uint32_t timeoutMs,
                                    uint32_t& written) {
    if (impl == nullptr)
        return SUSBResult::UNKNOWN;
    return impl->bulkWrite(data, length, timeoutMs, written);
}

SUSBResult SUSBInterface::resetPipe(uint8_t) {
    return SUSBResult::NOT_SUPPORTED;
}

SUSBResult SUSBInterface::interruptTransfer(uint8_t, uint8_t*, uint32_t, uint32_t, uint32_t&) {
    return SUSBResult::NOT_SUPPORTED;
}

SUSBResult SUSBInterface::abortPipe(uint8_t) {
    return SUSBResult::NOT_SUPPORTED;
}

} // namespace USBSDK
} // namespace VantrelFramework
