#pragma once

#include <cstdint>

#include "framework/memory/SHandleHolder.h"
#include "framework/memory/SSP.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"
#include "transport/usb/io/SUSBResult.h"

namespace VantrelFramework {
namespace USBSDK {
namespace Inner {

// The opened file of one found device. Control and interface objects borrow its handle while
// they are open; the file cannot close under them.
class SUSBDeviceImpl {
public:
    explicit SUSBDeviceImpl(const SUSBDeviceHandle& device);
    ~SUSBDeviceImpl();
    SUSBDeviceImpl(const SUSBDeviceImpl&) = delete;
    SUSBDeviceImpl& operator=(const SUSBDeviceImpl&) = delete;

    SUSBResult open();
    bool isOpen() const { return file.isValid(); }
    // False when not open or while a control or interface object is attached.
    bool close();

    HANDLE attachControl();
    void detachControl() { controlAttached = false; }
    bool isControlAttached() const { return controlAttached; }
    HANDLE attachInterface();
    void detachInterface() { interfaceAttached = false; }
    bool isInterfaceAttached() const { return interfaceAttached; }

private:
    SUSBDeviceHandle device;
    SFileHolder file;
    bool controlAttached = false;
    bool interfaceAttached = false;
};

// Endpoint-zero requests, sent as the printer-class vendor requests of the driver.
class SUSBDeviceControlImpl {
public:
    explicit SUSBDeviceControlImpl(const SSP<SUSBDeviceImpl>& device);
    ~SUSBDeviceControlImpl();
    SUSBDeviceControlImpl(const SUSBDeviceControlImpl&) = delete;
    SUSBDeviceControlImpl& operator=(const SUSBDeviceControlImpl&) = delete;

    SUSBResult open();
    bool isOpen() const { return file != INVALID_HANDLE_VALUE; }
    void close();
    SUSBResult controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint8_t* data, uint16_t length, uint32_t timeoutMs, uint16_t& transferred);

private:
    SSP<SUSBDeviceImpl> device;
    HANDLE file = INVALID_HANDLE_VALUE;
    SEventHolder event;
};

// The bulk pipes: one read covers at most one 4096-byte piece, one write any length.
class SUSBInterfaceImpl {
public:
    static constexpr uint32_t kPieceSize = 4096;

    explicit SUSBInterfaceImpl(const SSP<SUSBDeviceImpl>& device);
    ~SUSBInterfaceImpl();
    SUSBInterfaceImpl(const SUSBInterfaceImpl&) = delete;
    SUSBInterfaceImpl& operator=(const SUSBInterfaceImpl&) = delete;

    SUSBResult open();
    bool isOpen() const { return file != INVALID_HANDLE_VALUE; }
    void close();
    SUSBResult bulkRead(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& received);
    SUSBResult bulkWrite(const uint8_t* data, uint32_t length, uint32_t timeoutMs, uint32_t& written);

private:
    SSP<SUSBDeviceImpl> device;
    HANDLE file = INVALID_HANDLE_VALUE;
    SEventHolder event;
};

} // namespace Inner
} // namespace USBSDK
} // namespace VantrelFramework
