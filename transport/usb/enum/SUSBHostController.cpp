#include "transport/usb/enum/SUSBHostController.h"

#include "framework/diag/Diagnostics.h"
#include "framework/log/SLogger.h"
#include "framework/memory/SHandleHolder.h"
#include "platform/usb/UsbPlatform.h"
#include "transport/usb/UsbLog.h"

#include <cstring>
#include <new>
#include <vector>

namespace VantrelFramework {
namespace USBSDK {

namespace {

const uint32_t kConnectionBufferSize = 365;
const uint32_t kDriverKeyBufferSize = 8192;
const uint32_t kDescriptorRequestSize = 1040;
const uint32_t kIdBufferSize = 4096;
const uint32_t kMiscInfoTries = 3;
const uint32_t kRegDwordBigEndian = 5;

void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Little-endian UTF-16 units at most maxUnits long, ending at the first zero unit.
bool assignWideBytes(SString& target, const uint8_t* bytes, uint32_t maxUnits) {
    std::vector<char16_t> units;
    units.reserve(maxUnits + 1);
    for (uint32_t i = 0; i < maxUnits; ++i) {
        char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    units.push_back(0);
    return SString::assignWideTo(target, units.data(), static_cast<uint32_t>(units.size() - 1));
}

// The narrow text of a buffer that need not be terminated.
void assignBounded(SString& target, const char* text, uint32_t maxLength) {
    uint32_t n = 0;
    while (n < maxLength && text[n] != 0)
        ++n;
    target.setText(text, n);
}

void logSystemError(const char* format) {
    uint32_t error = lastSystemError();
    logPrint(usbLog(), format, error, getSystemErrorText(error).cString());
}

// Reads one string of the device; index 0 names no string and asks nothing.
void readString(HANDLE hub, uint32_t port, uint8_t index, SString& text) {
    text.clear();
    if (index != 0 && GetStringDescriptor(hub, port, index, text) != 0)
        text.clear();
}

uint32_t walkHub(const SString& path, std::vector<SUSBDeviceHandle>& devices) {
    SFileHolder hub(
        CreateFileA(path.cString(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!hub.isValid()) {
        uint32_t error = lastSystemError();
        logPrint(usbLog(),
                 "[ERROR] SUSBHostController::getUSBDevices: can't create hub file '%ts', error 0x%X : %ts",
                 path.cString(), error, getSystemErrorText(error).cString());
        return 1;
    }
    uint8_t node[USB_NODE_INFORMATION_SIZE] = {};
    uint32_t returned = 0;
    if (!DeviceIoControl(hub.value(), IOCTL_USB_GET_NODE_INFORMATION, node, sizeof(node), node, sizeof(node),
                         &returned, nullptr)) {
        uint32_t error = lastSystemError();
        logPrint(usbLog(),
                 "[ERROR] SUSBHostController::getUSBDevices: error obtaining node info for file '%ts', error "
                 "0x%X : %ts",
                 path.cString(), error, getSystemErrorText(error).cString());
        return 1;
    }
    uint32_t ports = node[6];
    for (uint32_t port = 1; port <= ports; ++port) {
        SUSBConnectionHead head;
        if (GetPortConnectionInfo(hub.value(), port, head) != 0 || head.connectionStatus() != 1 ||
            head.deviceIsHub())
            continue;
        SString serial, product, manufacturer;
        readString(hub.value(), port, head.iSerialNumber(), serial);
        readString(hub.value(), port, head.iProduct(), product);
        readString(hub.value(), port, head.iManufacturer(), manufacturer);
        SString driverKey;
        if (GetPortDriverName(hub.value(), port, driverKey) != 0)
            continue;
        SString instanceId, devicePath;
        SUSBPropertyMap properties;
        if (GetDeviceInstanceId(driverKey, instanceId) == 0)
            GetChildDevicePath(instanceId, devicePath, properties);
        if (devicePath.isEmpty())
            continue;
        SString deviceId;
        GetDeviceId(devicePath, deviceId);
        SUSBDescriptorInfo descriptor(head.idVendor(), head.idProduct(), serial, product, manufacturer,
                                      head.bNumConfigurations());
        SSP<Inner::SUSBDeviceInfoImpl> record(
            new (std::nothrow) Inner::SUSBDeviceInfoImpl(devicePath, descriptor, deviceId, properties, true));
        if (!record)
            return 1;
        devices.push_back(SUSBDeviceHandle(record));
    }
    return 0;
}

} // namespace

uint32_t SUSBConnectionHead::connectionIndex() const {
    return getU32(bytes);
}

uint16_t SUSBConnectionHead::idVendor() const {
    return static_cast<uint16_t>(bytes[4 + 8] | (bytes[4 + 9] << 8));
}

uint16_t SUSBConnectionHead::idProduct() const {
    return static_cast<uint16_t>(bytes[4 + 10] | (bytes[4 + 11] << 8));
}

uint32_t SUSBConnectionHead::connectionStatus() const {
    return getU32(bytes + 31);
}

uint32_t SUSBHostController::GetUSBHostControllers(std::vector<SUSBHostController>& hubs) {
    SDevInfoHolder set(SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HUB, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.isValid()) {
        logSystemError("[ERROR] SUSBHostController::GetUSBHostControllers: SetupDiGetClassDevs failed with "
                       "error 0x%X: %ts");
        return 1;
    }
    try {
        for (uint32_t index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA data;
            std::memset(&data, 0, sizeof(data));
            data.cbSize = QxUsb::SP_DEVICE_INTERFACE_DATA_SIZE;
            if (!SetupDiEnumDeviceInterfaces(set.value(), nullptr, &GUID_DEVINTERFACE_USB_HUB, index, &data))
                return 0;
            uint32_t size = 0;
            if ((!SetupDiGetDeviceInterfaceDetailA(set.value(), &data, nullptr, 0, &size, nullptr) &&
                 lastSystemError() != ERROR_INSUFFICIENT_BUFFER) ||
                size < QxUsb::SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE) {
                logPrint(usbLog(),
                         "[ERROR] SUSBHostController::GetUSBHostControllers: can't get device info length");
                return 1;
            }
            SGlobalMemHolder memory(GlobalAlloc(GMEM_ZEROINIT, size));
            if (!memory.isValid()) {
                logPrint(usbLog(),
                         "[ERROR] SUSBHostController::GetUSBHostControllers: can't allocate memory");
                return 1;
            }
            SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail =
                static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(memory.value());
            detail->cbSize = QxUsb::SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE;
            if (!SetupDiGetDeviceInterfaceDetailA(set.value(), &data, detail, size, nullptr, nullptr)) {
                logPrint(usbLog(),
                         "[ERROR] SUSBHostController::GetUSBHostControllers: can't get device info");
                return 1;
            }
            SString path;
            assignBounded(path, static_cast<const char*>(memory.value()) + 4, size - 4);
            hubs.push_back(SUSBHostController(path));
        }
    } catch (const std::exception&) {
        return 1;
    }
}

uint32_t SUSBHostController::getUSBDevices(std::vector<SUSBDeviceHandle>& devices) const {
    try {
        return walkHub(path, devices);
    } catch (const std::exception&) {
        return 1;
    }
}

uint32_t GetPortConnectionInfo(HANDLE hub, uint32_t port, SUSBConnectionHead& head) {
    uint8_t buffer[kConnectionBufferSize] = {};
    uint32_t returned = 0;
    putU32(buffer, port);
    if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, buffer, sizeof(buffer), buffer,
                        sizeof(buffer), &returned, nullptr)) {
        std::memcpy(head.bytes, buffer, SUSBConnectionHead::kSize);
        return 0;
    }
    logPrint(usbLog(),
             "[INFO] USB GetPortConnectionInfo: failed to get node connection information, try to use "
             "supporting for Win2000");
    std::memset(buffer, 0, sizeof(buffer));
    putU32(buffer, port);
    if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer, sizeof(buffer), buffer,
                        sizeof(buffer), &returned, nullptr)) {
        std::memcpy(head.bytes, buffer, SUSBConnectionHead::kSize);
        return 0;
    }
    logPrint(usbLog(), "[INFO] USB GetPortConnectionInfo: failed to get node connection information");
    return 1;
}

uint32_t GetPortDriverName(HANDLE hub, uint32_t port, SString& driverKey) {
    std::vector<uint8_t> record(kDriverKeyBufferSize, 0);
    putU32(record.data(), port);
    putU32(record.data() + 4, kDriverKeyBufferSize);
    uint32_t returned = 0;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, record.data(),
                         kDriverKeyBufferSize, record.data(), kDriverKeyBufferSize, &returned, nullptr)) {
        logPrint(usbLog(), "[INFO] USB GetPortDriverName: failed to get node driver name");
        return 1;
    }
    // The text ends where the record says it does, and never past the buffer.
    uint32_t end = returned < kDriverKeyBufferSize ? returned : kDriverKeyBufferSize;
    uint32_t actual = getU32(record.data() + 4);
    if (actual < end)
        end = actual;
    uint32_t units = end > 8 ? (end - 8) / 2 : 0;
    assignWideBytes(driverKey, record.data() + 8, units);
    return 0;
}

uint32_t GetStringDescriptor(HANDLE hub, uint32_t port, uint8_t index, SString& text) {
    uint8_t request[kDescriptorRequestSize] = {};
    putU32(request, port);
    putU16(request + 6, static_cast<uint16_t>(0x0300 | index));
    putU16(request + 8, 0);
    putU16(request + 10, kDescriptorRequestSize - USB_DESCRIPTOR_REQUEST_HEAD_SIZE);
    uint32_t returned = 0;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, sizeof(request),
                         request, sizeof(request), &returned, nullptr)) {
        logSystemError("[INFO] USB GetStringDescriptor: failed to get string descriptor, error 0x%X : %ts");
        return 1;
    }
    // The descriptor's own length bounds its text, as do the bytes the hub returned.
    uint32_t received = returned > kDescriptorRequestSize ? kDescriptorRequestSize : returned;
    uint32_t data =
        received > USB_DESCRIPTOR_REQUEST_HEAD_SIZE ? received - USB_DESCRIPTOR_REQUEST_HEAD_SIZE : 0;
    uint32_t length = request[USB_DESCRIPTOR_REQUEST_HEAD_SIZE];
    if (length < data)
        data = length;
    uint32_t units = data > 2 ? (data - 2) / 2 : 0;
    assignWideBytes(text, request + USB_DESCRIPTOR_REQUEST_HEAD_SIZE + 2, units);
    return 0;
}

uint32_t GetDeviceInstanceId(const SString& driverKey, SString& instanceId) {
    SDevInfoHolder set(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!set.isValid()) {
        logSystemError("[ERROR] USB GetDeviceInstanceId: device classes enumeration error 0x%X: %ts");
        return 1;
    }
    std::vector<char> buffer(kIdBufferSize, 0);
    for (uint32_t index = 0;; ++index) {
        SP_DEVINFO_DATA device;
        std::memset(&device, 0, sizeof(device));
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(set.value(), index, &device))
            break;
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!SetupDiGetDeviceRegistryPropertyA(set.value(), &device, SPDRP_DRIVER, nullptr,
                                               reinterpret_cast<uint8_t*>(buffer.data()), kIdBufferSize,
                                               nullptr))
            continue;
        buffer[kIdBufferSize - 1] = 0;
        if (driverKey.compare(0, buffer.data(), 0) != 0)
            continue;
        if (SetupDiGetDeviceInstanceIdA(set.value(), &device, buffer.data(), kIdBufferSize, nullptr)) {
            assignBounded(instanceId, buffer.data(), kIdBufferSize);
            return 0;
        }
        logSystemError("[ERROR] USB GetDeviceInstanceId: device instance id retrieval error 0x%X: %ts");
        return 1;
    }
    logPrint(usbLog(), "[ERROR] USB GetDeviceInstanceId: driver key name '%ts' not found",
             driverKey.cString());
    return 1;
}

uint32_t GetChildDevicePath(const SString& instanceId, SString& path, SUSBPropertyMap& properties) {
    SDevInfoHolder set(SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.isValid()) {
        logSystemError("[ERROR] USB GetChildDevicePath: device interfaces enumeration error 0x%X: %ts");
        return 1;
    }
    std::vector<uint32_t> words(kIdBufferSize / 4, 0); // aligned for the detail record
    char* buffer = reinterpret_cast<char*>(words.data());
    for (uint32_t index = 0;; ++index) {
        SP_DEVINFO_DATA device;
        std::memset(&device, 0, sizeof(device));
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(set.value(), index, &device))
            break;
        SP_DEVICE_INTERFACE_DATA iface;
        std::memset(&iface, 0, sizeof(iface));
        iface.cbSize = QxUsb::SP_DEVICE_INTERFACE_DATA_SIZE;
        if (!SetupDiEnumDeviceInterfaces(set.value(), &device, &GUID_DEVINTERFACE_USBPRINT, 0, &iface))
            continue;
        std::memset(buffer, 0, kIdBufferSize);
        if (!SetupDiGetDeviceInstanceIdA(set.value(), &device, buffer, kIdBufferSize, nullptr))
            continue;
        buffer[kIdBufferSize - 1] = 0;
        if (instanceId.compare(0, buffer, 0) != 0) {
            uint32_t parent = 0;
            if (CM_Get_Parent(&parent, device.DevInst, 0) != CR_SUCCESS)
                continue;
            if (CM_Get_Device_IDA(parent, buffer, kIdBufferSize, 0) != CR_SUCCESS)
                continue;
            buffer[kIdBufferSize - 1] = 0;
        }
        if (instanceId.compare(0, buffer, 0) != 0)
            continue;
        std::memset(buffer, 0, kIdBufferSize);
        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail =
            reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
        detail->cbSize = QxUsb::SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE;
        if (SetupDiGetDeviceInterfaceDetailA(set.value(), &iface, detail, kIdBufferSize, nullptr, nullptr)) {
            assignBounded(path, buffer + 4, kIdBufferSize - 4);
            FillMiscInfoMap(set.value(), &iface, properties);
            return 0;
        }
        logSystemError("[ERROR] USB GetChildDevicePath: device interface detail retrieval error 0x%X: %ts");
        return 1;
    }
    logPrint(usbLog(), "[ERROR] USB GetChildDevicePath: device instance id '%ts' not found",
             instanceId.cString());
    return 1;
}

void FillMiscInfoMap(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, SUSBPropertyMap& properties) {
    SRegKeyHolder key(SetupDiOpenDeviceInterfaceRegKey(set, interfaceData, 0, KEY_READ));
    if (!key.isValid()) {
        logSystemError("[ERROR] USB FillMiscInfoMap: SetupDiOpenDeviceInterfaceRegKey error 0x%X: %ts");
        return;
    }
    AddMiscInfoEntry(key.value(), "Port Number", properties);
    AddMiscInfoEntry(key.value(), "Base Name", properties);
}

void AddMiscInfoEntry(HKEY key, const char* valueName, SUSBPropertyMap& properties) {
    for (uint32_t attempt = 0; attempt < kMiscInfoTries; ++attempt) {
        uint32_t type = 0;
        uint32_t size = 0;
        LSTATUS status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
        if (status != static_cast<LSTATUS>(ERROR_SUCCESS)) {
            logPrint(usbLog(), "[ERROR] USB AddMiscInfoEntry(%ts): RegQueryValueEx error %d", valueName,
                     status);
            return;
        }
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::vector<char> text(size + 1, 0);
            uint32_t got = size;
            status = RegQueryValueExA(key, valueName, nullptr, nullptr,
                                      reinterpret_cast<uint8_t*>(text.data()), &got);
            if (status == static_cast<LSTATUS>(ERROR_SUCCESS)) {
                // The stored text need not carry its terminator.
                SString value;
                assignBounded(value, text.data(), got < size ? got : size);
                properties.insert(std::make_pair(SString(valueName), SUSBPropertyValue::textValue(value)));
                return;
            }
        } else if (type == REG_DWORD || type == kRegDwordBigEndian) {
            uint8_t bytes[4] = {};
            uint32_t got = sizeof(bytes);
            status = RegQueryValueExA(key, valueName, nullptr, nullptr, bytes, &got);
            if (status == static_cast<LSTATUS>(ERROR_SUCCESS)) {
                uint32_t value = type == REG_DWORD ? getU32(bytes)
                                                   : (static_cast<uint32_t>(bytes[0]) << 24) |
                                                         (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
                properties.insert(std::make_pair(SString(valueName), SUSBPropertyValue::number32(value)));
                return;
            }
        } else if (type == REG_QWORD) {
            uint8_t bytes[8] = {};
            uint32_t got = sizeof(bytes);
            status = RegQueryValueExA(key, valueName, nullptr, nullptr, bytes, &got);
            if (status == static_cast<LSTATUS>(ERROR_SUCCESS)) {
                uint64_t value = getU32(bytes) | (static_cast<uint64_t>(getU32(bytes + 4)) << 32);
                properties.insert(std::make_pair(SString(valueName), SUSBPropertyValue::number64(value)));
                return;
            }
        } else {
            return;
        }
        if (status != static_cast<LSTATUS>(ERROR_MORE_DATA)) {
            logPrint(usbLog(), "[ERROR] USB AddMiscInfoEntry(%ts): RegQueryValueEx error %d", valueName,
                     status);
            return;
        }
    }
    logPrint(usbLog(), "[ERROR] USB AddMiscInfoEntry(%ts): can't get value after %d tries, giving up",
             valueName, static_cast<int32_t>(kMiscInfoTries));
}

uint32_t GetDeviceId(const SString& path, SString& deviceId) {
    SFileHolder file(CreateFileA(path.cString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isValid()) {
        uint32_t error = lastSystemError();
        logPrint(usbLog(), "[ERROR] USB GetDeviceId: can't create device file '%ts', error 0x%X : %ts",
                 path.cString(), error, getSystemErrorText(error).cString());
        return 1;
    }
    uint8_t sizeBytes[4] = {};
    uint32_t returned = 0;
    uint32_t size = 255;
    if (DeviceIoControl(file.value(), IOCTL_PAR_QUERY_DEVICE_ID_SIZE, nullptr, 0, sizeBytes,
                        sizeof(sizeBytes), &returned, nullptr) &&
        returned != 0)
        size = getU32(sizeBytes);
    if (size > 0xFFFF)
        size = 0xFFFF;
    std::vector<uint8_t> buffer(size + 1, 0);
    const uint32_t requests[] = {IOCTL_PAR_QUERY_DEVICE_ID, IOCTL_USBPRINT_GET_1284_ID,
                                 IOCTL_USBPRINT_GET_1284_ID_ALT};
    for (uint32_t code : requests) {
        returned = 0;
        if (!DeviceIoControl(file.value(), code, nullptr, 0, buffer.data(), size, &returned, nullptr) ||
            returned == 0)
            continue;
        // An answer longer than the buffer is no answer.
        if (returned > size)
            continue;
        buffer[returned] = 0;
        if (buffer[0] == 0)
            buffer[0] = '*';
        deviceId.setText(reinterpret_cast<const char*>(buffer.data()));
        return 0;
    }
    deviceId.clear();
    return 0;
}

} // namespace USBSDK
} // namespace VantrelFramework
