#pragma once

// The machine's own USB devices as Linux shows them under sysfs (/sys/bus/usb/devices):
// hubs ("usbN" and devices of class 09) with their ports ("N-P" on a root hub, "H.P" below
// hub H), device descriptors from each device's "descriptors" file, strings from its
// "manufacturer", "product" and "serial" files, and printer-class interfaces (class 07) bound
// to the usblp driver, whose path is their character device "/dev/usb/lpN".
//
// Hub paths are the hubs' sysfs folders. The printer file answers the IEEE 1284 device-id
// request through the usblp driver; bulk transfers and vendor requests are not offered by
// this backend (ERROR_NOT_SUPPORTED).
//
// Not the default: a program sets it with setMachine, or the environment variable
// QX_USB_MACHINE=linux selects it at first use (QX_USB_SYSFS then names the sysfs folder).

#include "platform/usb/UsbMachine.h"

#include <string>

namespace QxUsb {

class LinuxUsbMachine : public UsbMachine {
public:
    // The device folder holds the printers' character devices.
    explicit LinuxUsbMachine(const std::string& sysfsRoot = "/sys/bus/usb/devices",
                             const std::string& deviceFolder = "/dev/usb");

    uint32_t listNodes(uint32_t flags, const GUID* classGuid, std::vector<UsbDeviceNode>& nodes) override;
    UsbFile* openFile(const std::string& path, uint32_t access, uint32_t flags, uint32_t* error) override;

    const std::string& root() const { return sysfsRoot; }

private:
    std::string sysfsRoot;
    std::string devFolder;
};

} // namespace QxUsb
