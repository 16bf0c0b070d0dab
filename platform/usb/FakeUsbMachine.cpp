/*
 * Simulates hubs, printers and their driver requests in memory, so that code written against the
 * machine interface runs without hardware. Constructing a FakeUsbMachine installs it and
 * destroying it restores the previous one; in between, a caller lists nodes, opens one of the
 * listed paths and sends requests to the file it gets. Hub files answer from the hub's port table,
 * while printer files return prepared IDs or consume the device's queue of scripted steps. Files
 * hold only a path and look up their hub or device again for each request, so changes to the
 * machine affect files already open.
 */
#include "platform/usb/FakeUsbMachine.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QxUsb {

namespace {

// Little-endian: bytes 01 02 00 00 give 0x0201, or 513. The top byte is widened to unsigned before
// its shift, because a promoted signed int cannot hold 0x80 << 24. Callers must have checked that
// four bytes exist.
uint32_t readU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Writes byte by byte, so the target needs no alignment; connectionInfo stores the address at the
// odd offset 25.
void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

UsbIoOutcome failed(uint32_t error) {
    UsbIoOutcome outcome;
    outcome.error = error;
    return outcome;
}

UsbIoOutcome done(uint32_t count) {
    UsbIoOutcome outcome;
    outcome.count = count;
    return outcome;
}

// Hub ids start at 1000 and device ids at 100000, which keeps the two ranges apart for fewer than
// 99000 hubs.
uint32_t hubDevInst(size_t hub) {
    return static_cast<uint32_t>(1000 + hub);
}

// Each port takes two consecutive ids, the even one for the device and the odd one for its print
// child. Hub 1, port 3 gives 101006 and 101007. Ports must stay below 500, or the ids run into
// those of the next hub.
uint32_t deviceDevInst(size_t hub, uint32_t port, bool child) {
    return static_cast<uint32_t>(100000 + hub * 1000 + port * 2 + (child ? 1 : 0));
}

// Patterns may use fewer than three numbers, since printf ignores surplus arguments. Text beyond
// 159 characters is cut, still terminated.
std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof(text), pattern, a, b, c);
    return text;
}

// A file the fake machine opened: counted while it lives, and recording what it is asked.
class FakeFile : public UsbFile {
public:
    // Keeps a reference to the machine, which therefore has to outlive the file. The count raised
    // here and lowered in the destructor is what openFiles reports, so a file that was never
    // deleted shows up there.
    FakeFile(FakeUsbMachine& m, const std::string& p)
        : machine(m)
        , path(p) {
        ++machine.liveFiles;
    }
    ~FakeFile() override { --machine.liveFiles; }

protected:
    // Copies the input, because the caller's buffer may be gone by the time the record is
    // examined. Of the output only the room offered is kept, as the record is made before the
    // request is answered.
    FakeIoRecord ioctlRecord(uint32_t code, const uint8_t* in, uint32_t inSize, uint32_t outSize) const {
        FakeIoRecord record;
        record.kind = FakeIoRecord::Kind::Ioctl;
        record.path = path;
        record.code = code;
        record.input.assign(in, in + inSize);
        record.size = outSize;
        return record;
    }

    FakeUsbMachine& machine;
    std::string path;
};

// Answers hub requests directly from the FakeUsbHub behind its path. Nothing here is scripted or
// left pending, and only control requests are recorded.
class FakeHubFile : public FakeFile {
public:
    using FakeFile::FakeFile;

    // Records the request first, then resolves the hub, then answers. Node information is handled
    // before the port check because it concerns the whole hub; every later request must begin with
    // a four-byte port number between 1 and the hub's port count.
    UsbIoOutcome deviceIoControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                 uint32_t outSize) override {
        FakeIoRecord record = ioctlRecord(code, in, inSize, outSize);
        if (inSize >= 4)
            record.port = readU32(in);
        // The setup value sits in bytes 6 and 7, low byte first: 02 03 becomes 0x0302, descriptor
        // type 3 with string index 2.
        if (code == IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION && inSize >= 8)
            record.setupValue = static_cast<uint16_t>(in[6] | (in[7] << 8));
        // Stored ahead of all checks, so refused requests appear in the records too.
        machine.records.push_back(record);

        FakeUsbHub* hub = machine.hubByPath(path);
        if (hub == nullptr)
            return failed(ERROR_GEN_FAILURE);
        if (code == IOCTL_USB_GET_NODE_INFORMATION) {
            if (hub->nodeInfoFails)
                return failed(ERROR_GEN_FAILURE);
            if (outSize < USB_NODE_INFORMATION_SIZE)
                return failed(ERROR_INSUFFICIENT_BUFFER);
            std::memset(out, 0, USB_NODE_INFORMATION_SIZE);
            out[4] = 9;    // hub descriptor length
            out[5] = 0x29; // hub descriptor type
            out[6] = static_cast<uint8_t>(hub->ports);
            return done(USB_NODE_INFORMATION_SIZE);
        }
        if (inSize < 4)
            return failed(ERROR_INVALID_PARAMETER);
        uint32_t port = record.port;
        if (port < 1 || port > hub->ports)
            return failed(ERROR_INVALID_PARAMETER);
        auto found = hub->devices.find(port);
        // An empty port is not an error at this point. Connection information still succeeds for
        // it, while the driver key and descriptor requests refuse a null device.
        FakeUsbDevice* device = found == hub->devices.end() ? nullptr : &found->second;
        switch (code) {
        // With onlyOldConnectionInfo set, this request fails but the older one below still works,
        // which exercises a caller's fallback. A failing port refuses both.
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
            if (hub->onlyOldConnectionInfo || failingPort(*hub, port))
                return failed(ERROR_INVALID_FUNCTION);
            return connectionInfo(port, device, out, outSize);
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
            if (failingPort(*hub, port))
                return failed(ERROR_GEN_FAILURE);
            return connectionInfo(port, device, out, outSize);
        case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
            return driverKey(port, device, out, outSize);
        case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
            return stringDescriptor(device, in, inSize, out, outSize);
        default:
            return failed(ERROR_INVALID_FUNCTION);
        }
    }
    UsbIoOutcome read(uint8_t*, uint32_t) override { return failed(ERROR_INVALID_FUNCTION); }
    UsbIoOutcome write(const uint8_t*, uint32_t) override { return failed(ERROR_INVALID_FUNCTION); }
    UsbIoOutcome cancel() override { return failed(ERROR_OPERATION_ABORTED); }

private:
    static bool failingPort(const FakeUsbHub& hub, uint32_t port) {
        return std::find(hub.failingPorts.begin(), hub.failingPorts.end(), port) != hub.failingPorts.end();
    }

    // Fills a packed structure: port number at 0, the 18-byte device descriptor at 4 to 21, then
    // configuration, speed, hub flag, address at 25 and status at 31. For an empty port everything
    // after the port number stays zero, including the status, and the call still succeeds.
    UsbIoOutcome connectionInfo(uint32_t port, FakeUsbDevice* device, uint8_t* out, uint32_t outSize) {
        if (outSize < USB_NODE_CONNECTION_HEAD_SIZE)
            return failed(ERROR_INSUFFICIENT_BUFFER);
        std::memset(out, 0, USB_NODE_CONNECTION_HEAD_SIZE);
        putU32(out, port);
        if (device != nullptr) {
            uint8_t* d = out + 4;
            // Length and type that open a standard USB device descriptor; the offsets below are
            // relative to d, so d[8] is out[12].
            d[0] = 18;
            d[1] = 1;
            putU16(d + 2, 0x0200);
            d[4] = device->isHub ? 9 : 0;
            d[7] = 64;
            putU16(d + 8, device->idVendor);
            putU16(d + 10, device->idProduct);
            putU16(d + 12, 0x0100);
            d[14] = device->iManufacturer;
            d[15] = device->iProduct;
            d[16] = device->iSerialNumber;
            d[17] = device->bNumConfigurations;
            out[22] = 1;                                   // current configuration
            out[23] = 2;                                   // high speed
            out[24] = device->isHub ? 1 : 0;               // device is a hub
            putU16(out + 25, static_cast<uint16_t>(port)); // address
            putU32(out + 31, device->connectionStatus);
        }
        return done(USB_NODE_CONNECTION_HEAD_SIZE);
    }

    // Supports asking twice: the full size is reported even when the buffer is too small for the
    // name. Key "ab" needs 8 + 2 * 3 = 14 bytes; with room for 10, the caller gets the size 14,
    // the single character "a" and a count of 10.
    UsbIoOutcome driverKey(uint32_t port, FakeUsbDevice* device, uint8_t* out, uint32_t outSize) {
        if (device == nullptr || device->driverKeyFails || device->driverKey.empty())
            return failed(ERROR_INVALID_PARAMETER);
        if (outSize < 10)
            return failed(ERROR_INSUFFICIENT_BUFFER);
        const std::string& key = device->driverKey;
        uint32_t actual = static_cast<uint32_t>(8 + 2 * (key.size() + 1));
        // Clearing the whole buffer also supplies the 16-bit terminator, which the loop below
        // never writes. A buffer that ends right after the last character gets none.
        std::memset(out, 0, outSize);
        putU32(out, port);
        putU32(out + 4, actual);
        for (size_t i = 0; i < key.size() && 8 + 2 * i + 2 <= outSize; ++i)
            putU16(out + 8 + 2 * i, static_cast<uint8_t>(key[i]));
        return done(std::min(actual, outSize));
    }

    // The reply is the request head followed by as much of the descriptor as fits. Only string
    // descriptors (type 3) exist here, and indexes in failingStrings are refused before any text
    // is looked up.
    UsbIoOutcome stringDescriptor(FakeUsbDevice* device, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                  uint32_t outSize) {
        if (inSize < USB_DESCRIPTOR_REQUEST_HEAD_SIZE || outSize < USB_DESCRIPTOR_REQUEST_HEAD_SIZE)
            return failed(ERROR_INVALID_PARAMETER);
        if (device == nullptr)
            return failed(ERROR_GEN_FAILURE);
        uint16_t value = static_cast<uint16_t>(in[6] | (in[7] << 8));
        uint16_t length = static_cast<uint16_t>(in[10] | (in[11] << 8));
        uint8_t index = static_cast<uint8_t>(value & 0xFF);
        if ((value >> 8) != 3 || std::find(device->failingStrings.begin(), device->failingStrings.end(),
                                           index) != device->failingStrings.end())
            return failed(ERROR_GEN_FAILURE);
        std::vector<uint8_t> descriptor;
        auto raw = device->rawStrings.find(index);
        // Raw bytes take precedence over text and are sent unchanged, so a test can supply a
        // descriptor whose length or type byte does not match its content.
        if (raw != device->rawStrings.end()) {
            descriptor = raw->second;
        } else {
            auto text = device->strings.find(index);
            if (text == device->strings.end())
                return failed(ERROR_GEN_FAILURE);
            // The length counts the two header bytes: "abc" gives 8. It is a single byte, so it
            // can describe at most 126 UTF-16 units.
            descriptor.push_back(static_cast<uint8_t>(2 + 2 * text->second.size()));
            descriptor.push_back(3);
            for (char16_t unit : text->second) {
                descriptor.push_back(static_cast<uint8_t>(unit));
                descriptor.push_back(static_cast<uint8_t>(unit >> 8));
            }
        }
        // Both the length requested in the setup packet and the room behind the head limit the
        // copy. A request for 2 bytes returns just the descriptor's length and type.
        uint32_t room = std::min<uint32_t>(length, outSize - USB_DESCRIPTOR_REQUEST_HEAD_SIZE);
        uint32_t n = std::min<uint32_t>(room, static_cast<uint32_t>(descriptor.size()));
        // Input and output may be the same buffer, hence memmove; the request fields were read
        // before this point for the same reason.
        std::memmove(out, in, USB_DESCRIPTOR_REQUEST_HEAD_SIZE);
        if (n)
            std::memcpy(out + USB_DESCRIPTOR_REQUEST_HEAD_SIZE, descriptor.data(), n);
        return done(USB_DESCRIPTOR_REQUEST_HEAD_SIZE + n);
    }
};

// Printer side of the fake. Reads, writes and some control requests take the next step from the
// device's queue, and a step that stalls stays pending in this file until cancel.
class FakePrinterFile : public FakeFile {
public:
    using FakeFile::FakeFile;

    UsbIoOutcome deviceIoControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                 uint32_t outSize) override {
        FakeIoRecord record = ioctlRecord(code, in, inSize, outSize);
        machine.records.push_back(record);
        FakeUsbDevice* device = machine.deviceByPath(path);
        if (device == nullptr)
            return failed(ERROR_GEN_FAILURE);
        if (code == IOCTL_PAR_QUERY_DEVICE_ID_SIZE) {
            if (!device->hasIdSize || outSize < 4)
                return failed(ERROR_INVALID_FUNCTION);
            putU32(out, device->idSize);
            return done(4);
        }
        // A vendor command always takes a queued step. The 1284 ID request does so only on an
        // overlapped file; otherwise it falls through to the prepared answers below.
        bool scripted = code == IOCTL_USBPRINT_VENDOR_GET_COMMAND ||
                        (code == IOCTL_USBPRINT_GET_1284_ID && overlappedFile);
        if (scripted)
            return step(*device, FakeIoStep::Kind::Control, out, outSize);
        if (code == IOCTL_PAR_QUERY_DEVICE_ID || code == IOCTL_USBPRINT_GET_1284_ID ||
            code == IOCTL_USBPRINT_GET_1284_ID_ALT) {
            auto answer = device->idAnswers.find(code);
            // An empty answer counts as an unsupported request, the same as no answer at all.
            if (answer == device->idAnswers.end() || answer->second.empty())
                return failed(ERROR_INVALID_FUNCTION);
            uint32_t n = std::min<uint32_t>(outSize, static_cast<uint32_t>(answer->second.size()));
            if (n)
                std::memcpy(out, answer->second.data(), n);
            return done(n);
        }
        return failed(ERROR_INVALID_FUNCTION);
    }

    // Recorded before the lookup, so a read on a detached device fails yet remains visible in the
    // records. The write below works the same way.
    UsbIoOutcome read(uint8_t* buffer, uint32_t size) override {
        record(FakeIoRecord::Kind::Read, nullptr, size);
        FakeUsbDevice* device = machine.deviceByPath(path);
        if (device == nullptr)
            return failed(ERROR_GEN_FAILURE);
        return step(*device, FakeIoStep::Kind::Read, buffer, size);
    }

    UsbIoOutcome write(const uint8_t* data, uint32_t size) override {
        record(FakeIoRecord::Kind::Write, data, size);
        FakeUsbDevice* device = machine.deviceByPath(path);
        if (device == nullptr)
            return failed(ERROR_GEN_FAILURE);
        // No buffer is passed because a write step only reports a count; finish never touches the
        // buffer for that kind.
        return step(*device, FakeIoStep::Kind::Write, nullptr, size);
    }

    // Ends the operation that step left pending. With finishOnCancel it completes normally, as
    // when a transfer wins the race against its cancellation. Otherwise the outcome carries both
    // ERROR_OPERATION_ABORTED and the count moved so far. The pending flag is cleared first, so a
    // second cancel finds nothing.
    UsbIoOutcome cancel() override {
        record(FakeIoRecord::Kind::Cancel, nullptr, 0);
        if (!hasPending)
            return failed(ERROR_OPERATION_ABORTED);
        hasPending = false;
        if (pending.finishOnCancel)
            return finish(pending, pendingBuffer, pendingSize);
        UsbIoOutcome outcome = movedBeforeCancel(pending, pendingBuffer, pendingSize);
        outcome.error = ERROR_OPERATION_ABORTED;
        return outcome;
    }

private:
    void record(FakeIoRecord::Kind kind, const uint8_t* data, uint32_t size) {
        FakeIoRecord entry;
        entry.kind = kind;
        entry.path = path;
        entry.size = size;
        if (data)
            entry.input.assign(data, data + size);
        machine.records.push_back(entry);
    }

    // Steps must be requested in exactly the queued order. If the front step is of another kind,
    // the request fails and the step stays queued, so later requests of the wrong kind keep
    // failing as well.
    UsbIoOutcome step(FakeUsbDevice& device, FakeIoStep::Kind kind, uint8_t* buffer, uint32_t size) {
        if (device.io.empty() || device.io.front().kind != kind)
            return failed(ERROR_GEN_FAILURE);
        // Copied before the pop, which destroys the queue's element.
        FakeIoStep next = device.io.front();
        device.io.pop_front();
        if (next.delayMs)
            Sleep(next.delayMs);
        // Checked before the error, so a stalling step never reports its own error code. The
        // caller's buffer pointer is kept and is written to only on cancel, so it must stay valid
        // until then.
        if (next.stall || next.finishOnCancel) {
            pending = next;
            pendingBuffer = buffer;
            pendingSize = size;
            hasPending = true;
            UsbIoOutcome outcome;
            outcome.pending = true;
            return outcome;
        }
        if (next.error)
            return failed(next.error);
        UsbIoOutcome outcome = finish(next, buffer, size);
        // The transfer is already complete here; the step's flag is merely passed along with the
        // finished result.
        outcome.reportPending = next.pending;
        return outcome;
    }

    // A count of zero or more overrides the reported size without changing what is copied. With 10
    // data bytes and room for 4, 4 are copied and reported; a count of 7 would report 7 for the
    // same 4 bytes.
    static UsbIoOutcome finish(const FakeIoStep& step, uint8_t* buffer, uint32_t size) {
        if (step.kind == FakeIoStep::Kind::Write)
            return done(step.count >= 0 ? static_cast<uint32_t>(step.count) : size);
        uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(step.data.size()));
        if (n)
            std::memcpy(buffer, step.data.data(), n);
        return done(step.count >= 0 ? static_cast<uint32_t>(step.count) : n);
    }

    // A stall moves only what its step names explicitly.
    static UsbIoOutcome movedBeforeCancel(const FakeIoStep& step, uint8_t* buffer, uint32_t size) {
        // Without an explicit count a stalled write has moved nothing, whereas finish would report
        // the full size.
        if (step.kind == FakeIoStep::Kind::Write)
            return done(step.count >= 0 ? static_cast<uint32_t>(step.count) : 0);
        return finish(step, buffer, size);
    }

    // One slot per file; the three fields below have meaning only while this is true.
    bool hasPending = false;
    FakeIoStep pending;
    uint8_t* pendingBuffer = nullptr;
    uint32_t pendingSize = 0;
};

} // namespace

FakeIoStep FakeIoStep::readBytes(std::vector<uint8_t> bytes) {
    FakeIoStep step;
    step.kind = Kind::Read;
    step.data = std::move(bytes);
    return step;
}

// Sets no count, leaving finish to report the full size of the request for a negative one.
FakeIoStep FakeIoStep::writeAll() {
    FakeIoStep step;
    step.kind = Kind::Write;
    return step;
}

FakeIoStep FakeIoStep::control(std::vector<uint8_t> bytes) {
    FakeIoStep step;
    step.kind = Kind::Control;
    step.data = std::move(bytes);
    return step;
}

FakeIoStep FakeIoStep::failing(Kind kind, uint32_t error) {
    FakeIoStep step;
    step.kind = kind;
    step.error = error;
    return step;
}

FakeIoStep FakeIoStep::stalled(Kind kind) {
    FakeIoStep step;
    step.kind = kind;
    step.stall = true;
    return step;
}

// The bytes reach the caller's buffer when the operation is cancelled, not when the read is
// issued.
FakeIoStep FakeIoStep::stalledAfterReading(Kind kind, std::vector<uint8_t> bytes) {
    FakeIoStep step = stalled(kind);
    step.data = std::move(bytes);
    return step;
}

// The count is reported by cancel together with the abort error, which lets a test check how a
// partial write is resumed.
FakeIoStep FakeIoStep::stalledAfterWriting(uint32_t count) {
    FakeIoStep step = stalled(Kind::Write);
    step.count = count;
    return step;
}

// Prefixes the text with its length, high byte first, counting the two prefix bytes themselves.
// The 34-character ID used in printer below gives 36, stored as 00 24.
std::vector<uint8_t> FakeUsbDevice::ieee1284(const std::string& text) {
    size_t total = text.size() + 2;
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(total >> 8));
    bytes.push_back(static_cast<uint8_t>(total));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Builds a device whose string indexes 1 to 3 match the keys in strings; changing one side alone
// makes the descriptor request fail. Names and paths are left for attach to fill in.
FakeUsbDevice FakeUsbDevice::printer(uint16_t vendor, uint16_t product, const std::u16string& manufacturer,
                                     const std::u16string& productName, const std::u16string& serial) {
    FakeUsbDevice device;
    device.idVendor = vendor;
    device.idProduct = product;
    device.iManufacturer = 1;
    device.iProduct = 2;
    device.iSerialNumber = 3;
    device.strings[1] = manufacturer;
    device.strings[2] = productName;
    device.strings[3] = serial;
    UsbRegistryValue portNumber;
    portNumber.name = "Port Number";
    portNumber.type = REG_DWORD;
    // The number 1 as a little-endian REG_DWORD.
    portNumber.data = {1, 0, 0, 0};
    UsbRegistryValue baseName;
    baseName.name = "Base Name";
    baseName.type = REG_SZ;
    // Registry string sizes include the terminator, so the zero is part of the data.
    baseName.data = {'U', 'S', 'B', 0};
    device.registryValues = {portNumber, baseName};
    device.hasIdSize = true;
    // Larger than the 36-byte answer set below: the size query gives an upper limit, and the ID
    // request returns the actual count.
    device.idSize = 255;
    device.idAnswers[IOCTL_PAR_QUERY_DEVICE_ID] = ieee1284("MFG:Maker;MDL:Scanner;CLS:SCANNER;");
    return device;
}

// Installs itself and remembers the machine it replaces. Nested machines must be destroyed in
// reverse order, or a destructor would reinstall the wrong one.
FakeUsbMachine::FakeUsbMachine()
    : previous(setMachine(this)) {}

FakeUsbMachine::~FakeUsbMachine() {
    setMachine(previous);
}

// The returned number is the hub's index and also appears in its path and instance id, which keeps
// both unique. Each hub is allocated separately, so references from hub() survive later additions.
int FakeUsbMachine::addHub(uint32_t ports) {
    std::unique_ptr<FakeUsbHub> hub(new FakeUsbHub);
    unsigned number = static_cast<unsigned>(hubs.size());
    hub->ports = ports;
    hub->path = format("\\\\?\\usb#root_hub#%u&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}", number);
    hub->instanceId = format("USB\\ROOT_HUB\\%u&0", number);
    hubs.push_back(std::move(hub));
    return static_cast<int>(number);
}

// A number out of range throws; a negative one becomes a huge index and throws too.
FakeUsbHub& FakeUsbMachine::hub(int number) {
    return *hubs.at(static_cast<size_t>(number));
}

// Fills in only the names left empty, using a running number so that identical devices stay
// distinguishable. Vendor 0x1234, product 0x5678 and number 7 give the instance id
// USB\VID_1234&PID_5678\7.
FakeUsbDevice& FakeUsbMachine::attach(int hubNumber, uint32_t port, FakeUsbDevice device) {
    unsigned n = nextName++;
    if (device.instanceId.empty())
        device.instanceId = format("USB\\VID_%04X&PID_%04X\\%u", device.idVendor, device.idProduct, n);
    if (device.driverKey.empty())
        device.driverKey = format("{usb-driver-class}\\%04u", n);
    if (device.printerPath.empty())
        device.printerPath = format("\\\\?\\usb#vid_%04x&pid_%04x#%u#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
                                    device.idVendor, device.idProduct, n);
    if (device.childInstanceId.empty())
        device.childInstanceId = format("USBPRINT\\SCANNER\\%u", n);
    std::map<uint32_t, FakeUsbDevice>& devices = hub(hubNumber).devices;
    // emplace does not replace an existing entry, so the old device has to go first. References to
    // it become invalid.
    devices.erase(port);
    return devices.emplace(port, std::move(device)).first->second;
}

// Does nothing for an empty port. Printer files still open on the device fail from their next
// read, write or control request on.
void FakeUsbMachine::detach(int hubNumber, uint32_t port) {
    hub(hubNumber).devices.erase(port);
}

FakeUsbDevice& FakeUsbMachine::device(int hubNumber, uint32_t port) {
    return hub(hubNumber).devices.at(port);
}

unsigned FakeUsbMachine::openFiles() const {
    return liveFiles;
}

// Flags and class only select which configured error applies; on success the whole tree is
// returned, so callers must filter interfaces by class themselves. On an error the caller's vector
// is left unchanged.
uint32_t FakeUsbMachine::listNodes(uint32_t flags, const GUID* classGuid, std::vector<UsbDeviceNode>& nodes) {
    if (flags & DIGCF_DEVICEINTERFACE) {
        if (classGuid && *classGuid == GUID_DEVINTERFACE_USB_HUB && hubListError)
            return hubListError;
        if (classGuid && *classGuid == GUID_DEVINTERFACE_USBPRINT && printerListError)
            return printerListError;
    } else if ((flags & DIGCF_ALLCLASSES) && allClassesError) {
        return allClassesError;
    }
    nodes.clear();
    for (size_t h = 0; h < hubs.size(); ++h) {
        UsbDeviceNode node;
        node.devInst = hubDevInst(h);
        node.instanceId = hubs[h]->instanceId;
        node.driverKey = format("{usb-hub-class}\\%04u", static_cast<unsigned>(h));
        UsbInterfaceNode iface;
        iface.classGuid = GUID_DEVINTERFACE_USB_HUB;
        iface.path = hubs[h]->path;
        iface.detailSizeError = hubs[h]->detailSizeError;
        iface.detailError = hubs[h]->detailError;
        node.interfaces.push_back(iface);
        nodes.push_back(node);
    }
    for (size_t h = 0; h < hubs.size(); ++h) {
        for (const auto& entry : hubs[h]->devices) {
            const FakeUsbDevice& device = entry.second;
            // A device marked as a hub gets no node from its port entry; hub nodes come solely
            // from the loop above.
            if (device.isHub || !device.nodeListed)
                continue;
            UsbInterfaceNode printer;
            printer.classGuid = GUID_DEVINTERFACE_USBPRINT;
            printer.path = device.printerPath;
            printer.registryKeyOpens = device.registryKeyOpens;
            printer.values = device.registryValues;
            UsbDeviceNode node;
            node.devInst = deviceDevInst(h, entry.first, false);
            node.parent = hubDevInst(h);
            node.instanceId = device.instanceId;
            node.driverKey = device.driverKey;
            // The printer interface belongs either to the USB device itself or to a child node
            // below it. For hub 0, port 2 the device is 100004 with parent 1000, and the child is
            // 100005 with parent 100004.
            if (device.hasPrinter && !device.printerOnChild)
                node.interfaces.push_back(printer);
            nodes.push_back(node);
            if (device.hasPrinter && device.printerOnChild) {
                UsbDeviceNode child;
                child.devInst = deviceDevInst(h, entry.first, true);
                child.parent = node.devInst;
                child.instanceId = device.childInstanceId;
                child.driverKey = device.driverKey + "-print";
                child.interfaces.push_back(printer);
                nodes.push_back(child);
            }
        }
    }
    return 0;
}

FakeUsbHub* FakeUsbMachine::hubByPath(const std::string& path) {
    for (auto& hub : hubs)
        if (hub->path == path)
            return hub.get();
    return nullptr;
}

// Ignores nodeListed, so an unlisted printer can still be opened by its path. Clearing hasPrinter
// hides the device from files already open.
FakeUsbDevice* FakeUsbMachine::deviceByPath(const std::string& path) {
    for (auto& hub : hubs)
        for (auto& entry : hub->devices)
            if (!entry.second.isHub && entry.second.hasPrinter && entry.second.printerPath == path)
                return &entry.second;
    return nullptr;
}

// Failed opens are recorded as well, with the access mask in code. The caller owns the returned
// file and must delete it; *error is written only when the result is null.
UsbFile* FakeUsbMachine::openFile(const std::string& path, uint32_t access, uint32_t, uint32_t* error) {
    FakeIoRecord record;
    record.kind = FakeIoRecord::Kind::Open;
    record.path = path;
    record.code = access;
    records.push_back(record);
    if (FakeUsbHub* hub = hubByPath(path)) {
        if (hub->openError) {
            *error = hub->openError;
            return nullptr;
        }
        return new FakeHubFile(*this, path);
    }
    if (FakeUsbDevice* device = deviceByPath(path)) {
        if (device->openError) {
            *error = device->openError;
            return nullptr;
        }
        return new FakePrinterFile(*this, path);
    }
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

} // namespace QxUsb
