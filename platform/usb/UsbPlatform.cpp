#include "platform/usb/UsbPlatform.h"

#include "platform/handles/PlatformObject.h"
#include "platform/usb/LinuxUsbMachine.h"
#include "platform/usb/UsbMachine.h"
#include "platform/win32/LastError.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace QxUsb {

const GUID GUID_DEVINTERFACE_USB_HUB = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
const GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

UsbMachine::~UsbMachine() {}

namespace {

constexpr uint32_t kErrorInvalidUserBuffer = 1784;

class EmptyMachine : public UsbMachine {
public:
    uint32_t listNodes(uint32_t, const GUID*, std::vector<UsbDeviceNode>& nodes) override {
        nodes.clear();
        return 0;
    }
    UsbFile* openFile(const std::string&, uint32_t, uint32_t, uint32_t* error) override {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
};

EmptyMachine& emptyMachine() {
    static EmptyMachine* machine = new EmptyMachine;
    return *machine;
}

UsbMachine* installed = nullptr;

// A snapshot of the machine's nodes, with every interface of the set's class listed in order.
class DeviceInfoSet : public QxPlatformObject {
public:
    std::vector<UsbDeviceNode> nodes;
    std::vector<std::pair<size_t, size_t>> interfaces; // node, interface of that node
};

class InterfaceKey : public QxPlatformObject {
public:
    std::vector<UsbRegistryValue> values;
};

int32_t fail(uint32_t error) {
    SetLastError(error);
    return 0;
}

DeviceInfoSet* setOf(HDEVINFO handle) {
    return dynamic_cast<DeviceInfoSet*>(qxLookupObject(handle));
}

UsbFile* fileOf(HANDLE handle) {
    return dynamic_cast<UsbFile*>(qxLookupObject(handle));
}

// The node that a device record names, or null (last error set).
const UsbDeviceNode* nodeOf(DeviceInfoSet* set, const SP_DEVINFO_DATA* device) {
    if (device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA) || device->Reserved == 0 ||
        device->Reserved > set->nodes.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set->nodes[device->Reserved - 1];
}

const UsbInterfaceNode* interfaceOf(DeviceInfoSet* set, const SP_DEVICE_INTERFACE_DATA* data,
                                    size_t* nodeIndex) {
    if (data == nullptr || data->cbSize != SP_DEVICE_INTERFACE_DATA_SIZE || data->Reserved == 0 ||
        data->Reserved > set->interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::pair<size_t, size_t>& at = set->interfaces[data->Reserved - 1];
    if (nodeIndex)
        *nodeIndex = at.first;
    return &set->nodes[at.first].interfaces[at.second];
}

void fillDevice(SP_DEVINFO_DATA* device, const UsbDeviceNode& node, size_t index) {
    std::memset(&device->ClassGuid, 0, sizeof(device->ClassGuid));
    device->DevInst = node.devInst;
    device->Reserved = static_cast<uint32_t>(index + 1);
}

// Copies text and its terminator when it fits; the size needed in *required.
int32_t copyText(const std::string& text, char* buffer, uint32_t bufferSize, uint32_t* required) {
    uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    if (required)
        *required = needed;
    if (buffer == nullptr || bufferSize < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text.c_str(), needed);
    return 1;
}

const UsbDeviceNode* findNode(std::vector<UsbDeviceNode>& nodes, uint32_t devInst) {
    if (currentMachine().listNodes(0, nullptr, nodes) != 0)
        return nullptr;
    for (const UsbDeviceNode& node : nodes)
        if (node.devInst == devInst)
            return &node;
    return nullptr;
}

// Ends a transfer as the caller's form of the call expects it.
int32_t complete(UsbFile* file, UsbIoOutcome outcome, uint32_t* count, OVERLAPPED* overlapped) {
    bool asynchronous = overlapped != nullptr && file->overlappedFile;
    if (!asynchronous && outcome.pending)
        outcome = file->cancel(); // nobody could wait for it
    if (asynchronous) {
        overlapped->InternalHigh = outcome.count;
        if (outcome.pending) {
            overlapped->Internal = ERROR_IO_PENDING;
            try {
                file->pendingTransfers.push_back(overlapped);
            } catch (...) {
                UsbIoOutcome ended = file->cancel();
                overlapped->Internal = ended.error;
                overlapped->InternalHigh = ended.count;
                if (overlapped->hEvent)
                    SetEvent(overlapped->hEvent);
            }
            return fail(ERROR_IO_PENDING);
        }
        overlapped->Internal = outcome.error;
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
        if (outcome.reportPending)
            return fail(ERROR_IO_PENDING);
    }
    if (outcome.error != 0)
        return fail(outcome.error);
    if (count)
        *count = outcome.count;
    SetLastError(0);
    return 1;
}

// The machine when none is set: the empty one, or this computer's when the environment asks.
UsbMachine& defaultMachine() {
    static UsbMachine* machine = [] {
        const char* kind = std::getenv("QX_USB_MACHINE");
        if (kind == nullptr || std::strcmp(kind, "linux") != 0)
            return static_cast<UsbMachine*>(&emptyMachine());
        const char* root = std::getenv("QX_USB_SYSFS");
        return static_cast<UsbMachine*>(new LinuxUsbMachine(root && *root ? root : "/sys/bus/usb/devices"));
    }();
    return *machine;
}

} // namespace

UsbMachine& currentMachine() {
    return installed ? *installed : defaultMachine();
}

UsbMachine* setMachine(UsbMachine* machine) {
    UsbMachine* before = installed;
    installed = machine;
    return before;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char*, void*, uint32_t flags) {
    bool byInterface = (flags & DIGCF_DEVICEINTERFACE) != 0;
    if ((byInterface && classGuid == nullptr) || (!byInterface && (flags & DIGCF_ALLCLASSES) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
    }
    DeviceInfoSet* set = new (std::nothrow) DeviceInfoSet;
    if (set == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
    }
    try {
        std::vector<UsbDeviceNode> nodes;
        uint32_t error = currentMachine().listNodes(flags, byInterface ? classGuid : nullptr, nodes);
        if (error != 0) {
            delete set;
            SetLastError(error);
            return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
        }
        for (UsbDeviceNode& node : nodes) {
            bool member = !byInterface;
            for (const UsbInterfaceNode& iface : node.interfaces)
                member = member || iface.classGuid == *classGuid;
            if (member)
                set->nodes.push_back(std::move(node));
        }
        for (size_t n = 0; n < set->nodes.size(); ++n)
            for (size_t i = 0; i < set->nodes[n].interfaces.size(); ++i)
                set->interfaces.emplace_back(n, i);
    } catch (...) {
        delete set;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
    }
    return qxRegisterObject(set);
}

int32_t SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* device, const GUID* classGuid,
                                    uint32_t memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData) {
    DeviceInfoSet* set = setOf(handle);
    if (set == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if (classGuid == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    if (interfaceData == nullptr || interfaceData->cbSize != SP_DEVICE_INTERFACE_DATA_SIZE)
        return fail(kErrorInvalidUserBuffer);
    size_t wantedNode = 0;
    if (device != nullptr) {
        if (nodeOf(set, device) == nullptr)
            return 0;
        wantedNode = device->Reserved - 1;
    }
    uint32_t seen = 0;
    for (size_t k = 0; k < set->interfaces.size(); ++k) {
        const std::pair<size_t, size_t>& at = set->interfaces[k];
        if (device != nullptr && at.first != wantedNode)
            continue;
        const UsbInterfaceNode& iface = set->nodes[at.first].interfaces[at.second];
        if (iface.classGuid != *classGuid)
            continue;
        if (seen++ == memberIndex) {
            interfaceData->InterfaceClassGuid = iface.classGuid;
            interfaceData->Flags = 1; // active
            interfaceData->Reserved = static_cast<uint32_t>(k + 1);
            return 1;
        }
    }
    return fail(ERROR_NO_MORE_ITEMS);
}

int32_t SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                         SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, uint32_t detailSize,
                                         uint32_t* requiredSize, SP_DEVINFO_DATA* device) {
    DeviceInfoSet* set = setOf(handle);
    if (set == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    size_t nodeIndex = 0;
    const UsbInterfaceNode* iface = interfaceOf(set, interfaceData, &nodeIndex);
    if (iface == nullptr)
        return 0;
    uint32_t needed = static_cast<uint32_t>(4 + iface->path.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    if (detail == nullptr && iface->detailSizeError != 0)
        return fail(iface->detailSizeError);
    if (detail == nullptr)
        return fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : kErrorInvalidUserBuffer);
    if (iface->detailError != 0)
        return fail(iface->detailError);
    if (detail->cbSize != SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE)
        return fail(kErrorInvalidUserBuffer);
    if (detailSize < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(reinterpret_cast<char*>(detail) + 4, iface->path.c_str(), iface->path.size() + 1);
    if (device != nullptr) {
        if (device->cbSize != sizeof(SP_DEVINFO_DATA))
            return fail(kErrorInvalidUserBuffer);
        fillDevice(device, set->nodes[nodeIndex], nodeIndex);
    }
    return 1;
}

int32_t SetupDiEnumDeviceInfo(HDEVINFO handle, uint32_t memberIndex, SP_DEVINFO_DATA* device) {
    DeviceInfoSet* set = setOf(handle);
    if (set == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if (device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA))
        return fail(kErrorInvalidUserBuffer);
    if (memberIndex >= set->nodes.size())
        return fail(ERROR_NO_MORE_ITEMS);
    fillDevice(device, set->nodes[memberIndex], memberIndex);
    return 1;
}

int32_t SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, SP_DEVINFO_DATA* device, uint32_t property,
                                          uint32_t* regType, uint8_t* buffer, uint32_t bufferSize,
                                          uint32_t* requiredSize) {
    DeviceInfoSet* set = setOf(handle);
    if (set == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    const UsbDeviceNode* node = nodeOf(set, device);
    if (node == nullptr)
        return 0;
    if (property != SPDRP_DRIVER || node->driverKey.empty())
        return fail(ERROR_INVALID_DATA);
    if (regType)
        *regType = REG_SZ;
    return copyText(node->driverKey, reinterpret_cast<char*>(buffer), bufferSize, requiredSize);
}

int32_t SetupDiGetDeviceInstanceIdA(HDEVINFO handle, SP_DEVINFO_DATA* device, char* buffer,
                                    uint32_t bufferSize, uint32_t* requiredSize) {
    DeviceInfoSet* set = setOf(handle);
    if (set == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    const UsbDeviceNode* node = nodeOf(set, device);
    if (node == nullptr)
        return 0;
    return copyText(node->instanceId, buffer, bufferSize, requiredSize);
}

HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* interfaceData, uint32_t,
                                      uint32_t) {
    HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    DeviceInfoSet* set = setOf(handle);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return invalid;
    }
    const UsbInterfaceNode* iface = interfaceOf(set, interfaceData, nullptr);
    if (iface == nullptr)
        return invalid;
    if (!iface->registryKeyOpens) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return invalid;
    }
    InterfaceKey* key = new (std::nothrow) InterfaceKey;
    if (key == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return invalid;
    }
    try {
        key->values = iface->values;
    } catch (...) {
        delete key;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return invalid;
    }
    return qxRegisterObject(key);
}

uint32_t CM_Get_Parent(uint32_t* parent, uint32_t devInst, uint32_t) {
    if (parent == nullptr)
        return 31; // CR_INVALID_POINTER
    try {
        std::vector<UsbDeviceNode> nodes;
        const UsbDeviceNode* node = findNode(nodes, devInst);
        if (node == nullptr)
            return CR_INVALID_DEVNODE;
        if (node->parent == 0)
            return CR_NO_SUCH_DEVNODE;
        *parent = node->parent;
        return CR_SUCCESS;
    } catch (...) {
        return 2; // CR_OUT_OF_MEMORY
    }
}

uint32_t CM_Get_Device_IDA(uint32_t devInst, char* buffer, uint32_t bufferLength, uint32_t) {
    if (buffer == nullptr)
        return 31;
    try {
        std::vector<UsbDeviceNode> nodes;
        const UsbDeviceNode* node = findNode(nodes, devInst);
        if (node == nullptr)
            return CR_INVALID_DEVNODE;
        if (bufferLength < node->instanceId.size() + 1)
            return CR_BUFFER_SMALL;
        std::memcpy(buffer, node->instanceId.c_str(), node->instanceId.size() + 1);
        return CR_SUCCESS;
    } catch (...) {
        return 2;
    }
}

LSTATUS RegQueryValueExA(HKEY handle, const char* valueName, uint32_t*, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize) {
    InterfaceKey* key = dynamic_cast<InterfaceKey*>(qxLookupObject(handle));
    if (key == nullptr)
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (data != nullptr && dataSize == nullptr)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::string name = valueName ? valueName : "";
    for (UsbRegistryValue& value : key->values) {
        if (value.name != name)
            continue;
        uint32_t size = static_cast<uint32_t>(value.data.size());
        if (type)
            *type = value.type;
        if (data == nullptr) {
            if (dataSize)
                *dataSize = size;
            return static_cast<LSTATUS>(ERROR_SUCCESS);
        }
        if (value.moreDataAnswers > 0 || *dataSize < size) {
            if (value.moreDataAnswers > 0)
                --value.moreDataAnswers;
            *dataSize = size;
            return static_cast<LSTATUS>(ERROR_MORE_DATA);
        }
        if (size)
            std::memcpy(data, value.data.data(), size);
        *dataSize = size;
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    }
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

HANDLE CreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t, void*,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, HANDLE) {
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    uint32_t error = ERROR_FILE_NOT_FOUND;
    UsbFile* file = nullptr;
    try {
        file = currentMachine().openFile(fileName, desiredAccess, flagsAndAttributes, &error);
    } catch (...) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (file == nullptr) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    file->overlappedFile = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    SetLastError(0);
    return qxRegisterObject(file);
}

int32_t DeviceIoControl(HANDLE handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                        uint32_t outSize, uint32_t* returned, OVERLAPPED* overlapped) {
    UsbFile* file = fileOf(handle);
    if (file == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0))
        return fail(ERROR_INVALID_PARAMETER);
    if (returned)
        *returned = 0;
    UsbIoOutcome outcome;
    try {
        outcome = file->deviceIoControl(code, static_cast<const uint8_t*>(in), inSize,
                                        static_cast<uint8_t*>(out), outSize);
    } catch (...) {
        outcome.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return complete(file, outcome, returned, overlapped);
}

int32_t ReadFile(HANDLE handle, void* buffer, uint32_t size, uint32_t* read, OVERLAPPED* overlapped) {
    UsbFile* file = fileOf(handle);
    if (file == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if (buffer == nullptr && size != 0)
        return fail(ERROR_INVALID_PARAMETER);
    if (read)
        *read = 0;
    UsbIoOutcome outcome;
    try {
        outcome = file->read(static_cast<uint8_t*>(buffer), size);
    } catch (...) {
        outcome.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return complete(file, outcome, read, overlapped);
}

int32_t WriteFile(HANDLE handle, const void* data, uint32_t size, uint32_t* written, OVERLAPPED* overlapped) {
    UsbFile* file = fileOf(handle);
    if (file == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if (data == nullptr && size != 0)
        return fail(ERROR_INVALID_PARAMETER);
    if (written)
        *written = 0;
    UsbIoOutcome outcome;
    try {
        outcome = file->write(static_cast<const uint8_t*>(data), size);
    } catch (...) {
        outcome.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return complete(file, outcome, written, overlapped);
}

int32_t CancelIo(HANDLE handle) {
    UsbFile* file = fileOf(handle);
    if (file == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    std::vector<OVERLAPPED*> pending;
    pending.swap(file->pendingTransfers);
    for (OVERLAPPED* overlapped : pending) {
        UsbIoOutcome outcome = file->cancel();
        overlapped->Internal = outcome.error;
        overlapped->InternalHigh = outcome.count;
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
    }
    return 1;
}

int32_t GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, uint32_t* transferred, int32_t) {
    if (fileOf(handle) == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if (overlapped == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    // Nothing completes a pending transfer but CancelIo, so a wait could only hang.
    if (overlapped->Internal == ERROR_IO_PENDING)
        return fail(ERROR_IO_INCOMPLETE);
    if (transferred)
        *transferred = static_cast<uint32_t>(overlapped->InternalHigh);
    if (overlapped->Internal != 0)
        return fail(static_cast<uint32_t>(overlapped->Internal));
    return 1;
}

} // namespace QxUsb
