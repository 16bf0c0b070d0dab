#pragma once

// The machine behind the USB calls of UsbPlatform.h: which device nodes are present (with their
// interfaces and interface registry values), and the files that their hub and interface paths
// open to. SetupAPI and the configuration-manager calls are answered from a snapshot of the
// nodes taken when a device-information set is made.

#include "platform/handles/PlatformObject.h"
#include "platform/usb/UsbPlatform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QxUsb {

struct UsbRegistryValue {
    std::string name; // compared case-sensitively
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // How many data queries answer ERROR_MORE_DATA before one succeeds (a value that grows
    // between the size query and the read).
    uint32_t moreDataAnswers = 0;
};

struct UsbInterfaceNode {
    GUID classGuid{};
    std::string path;
    bool registryKeyOpens = true;
    // Nonzero: SetupDiGetDeviceInterfaceDetailA fails with it, on the size query or on the
    // read of the detail.
    uint32_t detailSizeError = 0;
    uint32_t detailError = 0;
    std::vector<UsbRegistryValue> values;
};

struct UsbDeviceNode {
    uint32_t devInst = 0; // nonzero, unique
    uint32_t parent = 0;  // 0: none
    std::string instanceId;
    std::string driverKey; // empty: the node has no driver property
    std::vector<UsbInterfaceNode> interfaces;
};

// How one transfer ended, or that it is still under way.
struct UsbIoOutcome {
    bool pending = false;       // still under way: ends in cancel()
    bool reportPending = false; // done, but the call answers ERROR_IO_PENDING (event already set)
    uint32_t error = 0;         // 0 success
    uint32_t count = 0;         // bytes moved
};

// An opened hub or device-interface path. A file with a pending transfer finishes it in
// cancel(); the platform layer then completes the caller's overlapped record.
class UsbFile : public QxPlatformObject {
public:
    virtual UsbIoOutcome deviceIoControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                         uint32_t outSize) = 0;
    virtual UsbIoOutcome read(uint8_t* buffer, uint32_t size) = 0;
    virtual UsbIoOutcome write(const uint8_t* data, uint32_t size) = 0;
    // Only asked while a transfer is pending; how that transfer ends.
    virtual UsbIoOutcome cancel() = 0;

    // Kept by the platform layer.
    bool overlappedFile = false;
    std::vector<OVERLAPPED*> pendingTransfers;
};

class UsbMachine {
public:
    virtual ~UsbMachine();
    // Zero to list the nodes, else the error that makes SetupDiGetClassDevsA fail. Flags 0 is
    // the configuration manager's view (CM_Get_Parent, CM_Get_Device_IDA).
    virtual uint32_t listNodes(uint32_t flags, const GUID* classGuid, std::vector<UsbDeviceNode>& nodes) = 0;
    // A new file object, or null with *error set.
    virtual UsbFile* openFile(const std::string& path, uint32_t access, uint32_t flags, uint32_t* error) = 0;
};

// The machine the calls use (never null: an empty machine unless one is set). Not owned.
UsbMachine& currentMachine();
// Null puts the empty machine back. Returns the one set before.
UsbMachine* setMachine(UsbMachine* machine);

} // namespace QxUsb
