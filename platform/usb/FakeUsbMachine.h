#pragma once

// An in-memory USB machine for tests: hubs with numbered ports, devices on them (descriptor,
// string descriptors, driver key, printer interface with its registry values and device-id
// answers) and scripted transfers on the printer interface. It answers the hub requests with
// the published record layouts and records every request it is given. While it lives it is the
// current machine (UsbMachine.h); the one before comes back when it is destroyed.
//
//   QxUsb::FakeUsbMachine machine;
//   int hub = machine.addHub();
//   QxUsb::FakeUsbDevice& scanner = machine.attach(hub, 1, QxUsb::FakeUsbDevice::printer(0x1234, 0x5678));
//   scanner.io.push_back(QxUsb::FakeIoStep::readBytes({1, 2, 3}));

#include "platform/usb/UsbMachine.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QxUsb {

// One scripted answer of the printer interface to a read, a write or a vendor/class request
// (IOCTL_USBPRINT_VENDOR_GET_COMMAND, or IOCTL_USBPRINT_GET_1284_ID on an overlapped file).
struct FakeIoStep {
    enum class Kind { Read, Write, Control };
    Kind kind = Kind::Read;
    std::vector<uint8_t> data; // Read/Control: the bytes delivered (cut to the caller's size)
    // Bytes reported; by default all of data (Read/Control) or all asked (Write). May exceed
    // what was asked, to play a driver that over-reports.
    int64_t count = -1;
    uint32_t error = 0;          // nonzero: the transfer fails with it
    uint32_t delayMs = 0;        // Sleep()s this long before answering (virtual clock in tests)
    bool pending = false;        // answers ERROR_IO_PENDING, already complete
    bool stall = false;          // pending until CancelIo, then ERROR_OPERATION_ABORTED
    bool finishOnCancel = false; // stall, but the cancel comes too late: completes normally
    // A stall that the cancel aborts still reports what it moved before: data (Read/Control)
    // and count as for a finished step, but nothing unless given (a Write only by its count).

    static FakeIoStep readBytes(std::vector<uint8_t> bytes);
    static FakeIoStep writeAll();
    static FakeIoStep control(std::vector<uint8_t> bytes);
    static FakeIoStep failing(Kind kind, uint32_t error);
    static FakeIoStep stalled(Kind kind);
    // A stall whose cancel aborts it after part of it was done: a read or request that has
    // received bytes, a write that has sent count bytes.
    static FakeIoStep stalledAfterReading(Kind kind, std::vector<uint8_t> bytes);
    static FakeIoStep stalledAfterWriting(uint32_t count);
};

// What a file of the machine was asked.
struct FakeIoRecord {
    enum class Kind { Open, Ioctl, Read, Write, Cancel };
    Kind kind = Kind::Ioctl;
    std::string path;
    uint32_t code = 0;          // Ioctl: the request; Open: the access mask
    std::vector<uint8_t> input; // Ioctl: the input record; Write: the data
    uint32_t size = 0;          // Ioctl: output size; Read/Write: bytes asked
    uint32_t port = 0;          // hub requests: the connection index
    uint16_t setupValue = 0;    // descriptor requests: wValue
};

struct FakeUsbDevice {
    // Device descriptor (18 bytes as published: idVendor at 8, idProduct at 10, iManufacturer
    // at 14, iProduct at 15, iSerialNumber at 16, bNumConfigurations at 17).
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t bNumConfigurations = 1;
    bool isHub = false;
    uint32_t connectionStatus = 1; // 1 DeviceConnected
    // String descriptors by index: the text (UTF-16) or, when raw has the index, exactly those
    // bytes as the returned descriptor (length and type bytes included).
    std::map<uint8_t, std::u16string> strings;
    std::map<uint8_t, std::vector<uint8_t>> rawStrings;
    std::vector<uint8_t> failingStrings; // indexes whose request fails

    std::string driverKey;       // what the hub reports (a default when empty)
    bool driverKeyFails = false; // the hub's driver-key request fails
    bool nodeListed = true;      // false: no device node carries the driver key
    std::string instanceId;

    // Printer interface: on the device node itself, or on a child node.
    bool hasPrinter = true;
    bool printerOnChild = false;
    std::string childInstanceId;
    std::string printerPath;
    bool registryKeyOpens = true;
    std::vector<UsbRegistryValue> registryValues;
    uint32_t openError = 0; // nonzero: opening the printer path fails with it

    // Device-id answers: the size request (absent: the request fails), and per request code
    // the bytes it returns (absent or empty: that request fails).
    bool hasIdSize = false;
    uint32_t idSize = 0;
    std::map<uint32_t, std::vector<uint8_t>> idAnswers;

    std::deque<FakeIoStep> io; // scripted transfers, consumed in order

    // A printer-class device with the usual strings (manufacturer 1, product 2, serial 3).
    static FakeUsbDevice printer(uint16_t vendor, uint16_t product,
                                 const std::u16string& manufacturer = u"Maker",
                                 const std::u16string& productName = u"Scanner",
                                 const std::u16string& serial = u"SN0001");
    // An IEEE 1284 id answer: two length bytes (big-endian, counting themselves) and the text.
    static std::vector<uint8_t> ieee1284(const std::string& text);
};

struct FakeUsbHub {
    std::string path;
    std::string instanceId;
    uint32_t ports = 4;
    uint32_t openError = 0; // nonzero: opening the hub fails with it
    bool nodeInfoFails = false;
    bool onlyOldConnectionInfo = false; // the EX connection request fails
    std::vector<uint32_t> failingPorts; // both connection requests fail on these ports
    uint32_t detailSizeError = 0;       // see UsbInterfaceNode
    uint32_t detailError = 0;
    std::map<uint32_t, FakeUsbDevice> devices; // by port
};

class FakeUsbMachine : public UsbMachine {
public:
    FakeUsbMachine();
    ~FakeUsbMachine() override;
    FakeUsbMachine(const FakeUsbMachine&) = delete;
    FakeUsbMachine& operator=(const FakeUsbMachine&) = delete;

    // A hub with that many ports; returns its number (0, 1, ...), listed in that order.
    int addHub(uint32_t ports = 4);
    FakeUsbHub& hub(int number);
    // Puts a device on a hub port. Paths, instance ids and driver keys left empty get unique
    // defaults. The reference stays valid until the device is detached.
    FakeUsbDevice& attach(int hub, uint32_t port, FakeUsbDevice device);
    void detach(int hub, uint32_t port);
    FakeUsbDevice& device(int hub, uint32_t port);

    // Failures of SetupDiGetClassDevsA for the hub set, the all-classes set, the printer set.
    uint32_t hubListError = 0;
    uint32_t allClassesError = 0;
    uint32_t printerListError = 0;

    // Every request to every file, in order.
    std::vector<FakeIoRecord> records;
    // Files of the machine that are open now.
    unsigned openFiles() const;

    // UsbMachine
    uint32_t listNodes(uint32_t flags, const GUID* classGuid, std::vector<UsbDeviceNode>& nodes) override;
    UsbFile* openFile(const std::string& path, uint32_t access, uint32_t flags, uint32_t* error) override;

    // Internal: files find their hub or device by path (null when gone).
    FakeUsbHub* hubByPath(const std::string& path);
    FakeUsbDevice* deviceByPath(const std::string& path);
    unsigned liveFiles = 0;

private:
    UsbMachine* previous;
    std::vector<std::unique_ptr<FakeUsbHub>> hubs;
    uint32_t nextName = 1;
};

} // namespace QxUsb
