#pragma once

// The SetupAPI, configuration-manager, registry and file calls of the USB layer, over a
// replaceable USB machine (see UsbMachine.h): a fake one in tests, the empty machine otherwise.
//
// The file and registry calls share their names with the plain-file and registry stand-ins,
// whose handles they do not accept; they live in namespace QxUsb and are brought into the USB
// layer's namespace (at the end of this header), so the layer's own unqualified calls reach the
// USB machine while the rest of the program keeps the plain ones.
//
// Device-information sets are closed with SetupDiDestroyDeviceInfoList, files with CloseHandle
// and interface keys with RegCloseKey (platform/handles/Handles.h).

#include "platform/handles/Events.h"
#include "platform/handles/Handles.h"
#include "platform/registry/Registry.h"
#include "platform/win32/ErrorCodes.h"
#include "platform/win32/FileIO.h"

#include <cstddef>
#include <cstdint>

// Windows constants of these calls (global, as the other stand-ins keep theirs).
constexpr uint32_t DIGCF_PRESENT = 0x02;
constexpr uint32_t DIGCF_ALLCLASSES = 0x04;
constexpr uint32_t DIGCF_DEVICEINTERFACE = 0x10;

constexpr uint32_t SPDRP_DRIVER = 9;

constexpr uint32_t CR_SUCCESS = 0;
constexpr uint32_t CR_INVALID_DEVNODE = 5;
constexpr uint32_t CR_NO_SUCH_DEVNODE = 13;
constexpr uint32_t CR_BUFFER_SMALL = 26;

constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_CRC = 23;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_INCOMPLETE = 996;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_NOT_FOUND = 1168;

constexpr uint32_t FILE_FLAG_OVERLAPPED = 0x40000000;

// Hub requests.
constexpr uint32_t IOCTL_USB_GET_NODE_INFORMATION = 0x220408;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x22040C;
constexpr uint32_t IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION = 0x220410;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 0x220420;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX = 0x220448;
// Printer-interface requests.
constexpr uint32_t IOCTL_PAR_QUERY_DEVICE_ID = 0x16000C;
constexpr uint32_t IOCTL_PAR_QUERY_DEVICE_ID_SIZE = 0x160010;
constexpr uint32_t IOCTL_USBPRINT_GET_1284_ID = 0x220034;
constexpr uint32_t IOCTL_USBPRINT_VENDOR_GET_COMMAND = 0x22003C;
constexpr uint32_t IOCTL_USBPRINT_GET_1284_ID_ALT = 0x232420;

// Record sizes of the hub requests (byte layouts as published; see UsbMachine.h).
constexpr uint32_t USB_NODE_INFORMATION_SIZE = 76;
constexpr uint32_t USB_NODE_CONNECTION_HEAD_SIZE = 35;
constexpr uint32_t USB_DESCRIPTOR_REQUEST_HEAD_SIZE = 12;

namespace QxUsb {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}

extern const GUID GUID_DEVINTERFACE_USB_HUB;  // {F18A0E88-C30C-11D0-8815-00A0C906BED8}
extern const GUID GUID_DEVINTERFACE_USBPRINT; // {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}

// cbSize 28, as on the 32-bit platform.
struct SP_DEVICE_INTERFACE_DATA {
    uint32_t cbSize;
    GUID InterfaceClassGuid;
    uint32_t Flags;
    uint32_t Reserved; // which interface of the set
};

struct SP_DEVINFO_DATA {
    uint32_t cbSize;
    GUID ClassGuid;
    uint32_t DevInst;
    uint32_t Reserved; // which device of the set
};

// cbSize 5: the size word and the first character; the path follows the size word.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    uint32_t cbSize;
    char DevicePath[1];
};
constexpr uint32_t SP_DEVICE_INTERFACE_DATA_SIZE = 28;
constexpr uint32_t SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE = 5;

struct OVERLAPPED {
    uintptr_t Internal;     // 0 done, ERROR_IO_PENDING while pending, else the error
    uintptr_t InternalHigh; // bytes transferred
    uint32_t Offset;
    uint32_t OffsetHigh;
    HANDLE hEvent;
};

// Every call sets the last error on failure (SetLastError, platform/win32/LastError.h).

// INVALID_HANDLE_VALUE on failure. With DIGCF_DEVICEINTERFACE the set holds the devices that
// have an interface of the class; with DIGCF_ALLCLASSES every present device.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, void* parentWindow,
                              uint32_t flags);
// Nonzero on success; ERROR_NO_MORE_ITEMS past the last one. Without a device: the interfaces
// of the class over the whole set, else those of that device.
int32_t SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* classGuid,
                                    uint32_t memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
// Without a detail buffer: false with ERROR_INSUFFICIENT_BUFFER and the size needed.
int32_t SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                         SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, uint32_t detailSize,
                                         uint32_t* requiredSize, SP_DEVINFO_DATA* device);
int32_t SetupDiEnumDeviceInfo(HDEVINFO set, uint32_t memberIndex, SP_DEVINFO_DATA* device);
int32_t SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* device, uint32_t property,
                                          uint32_t* regType, uint8_t* buffer, uint32_t bufferSize,
                                          uint32_t* requiredSize);
int32_t SetupDiGetDeviceInstanceIdA(HDEVINFO set, SP_DEVINFO_DATA* device, char* buffer, uint32_t bufferSize,
                                    uint32_t* requiredSize);
// INVALID_HANDLE_VALUE on failure; the key's values are read with QxUsb::RegQueryValueExA.
HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      uint32_t reserved, uint32_t samDesired);

uint32_t CM_Get_Parent(uint32_t* parent, uint32_t devInst, uint32_t flags);
uint32_t CM_Get_Device_IDA(uint32_t devInst, char* buffer, uint32_t bufferLength, uint32_t flags);

// The registry contract of platform/registry/Registry.h, over interface keys.
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize);

// Hub and device-interface paths of the machine. Closed with CloseHandle.
HANDLE CreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t shareMode, void* security,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, HANDLE templateFile);
// With an overlapped record on a file opened FILE_FLAG_OVERLAPPED: nonzero when done at once
// (the event is set), else false with ERROR_IO_PENDING and the event set on completion.
int32_t DeviceIoControl(HANDLE file, uint32_t code, const void* in, uint32_t inSize, void* out,
                        uint32_t outSize, uint32_t* returned, OVERLAPPED* overlapped);
int32_t ReadFile(HANDLE file, void* buffer, uint32_t size, uint32_t* read, OVERLAPPED* overlapped);
int32_t WriteFile(HANDLE file, const void* data, uint32_t size, uint32_t* written, OVERLAPPED* overlapped);
// Ends the file's pending transfers: each completes (mostly with ERROR_OPERATION_ABORTED) and
// sets its event.
int32_t CancelIo(HANDLE file);
// Nonzero with the count when the transfer is done; ERROR_IO_INCOMPLETE while pending
// (without waiting), else the transfer's error.
int32_t GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, uint32_t* transferred, int32_t wait);

} // namespace QxUsb

namespace VantrelFramework {
namespace USBSDK {
using QxUsb::CancelIo;
using QxUsb::CM_Get_Device_IDA;
using QxUsb::CM_Get_Parent;
using QxUsb::CreateFileA;
using QxUsb::DeviceIoControl;
using QxUsb::GetOverlappedResult;
using QxUsb::GUID;
using QxUsb::GUID_DEVINTERFACE_USB_HUB;
using QxUsb::GUID_DEVINTERFACE_USBPRINT;
using QxUsb::OVERLAPPED;
using QxUsb::ReadFile;
using QxUsb::RegQueryValueExA;
using QxUsb::SetupDiEnumDeviceInfo;
using QxUsb::SetupDiEnumDeviceInterfaces;
using QxUsb::SetupDiGetClassDevsA;
using QxUsb::SetupDiGetDeviceInstanceIdA;
using QxUsb::SetupDiGetDeviceInterfaceDetailA;
using QxUsb::SetupDiGetDeviceRegistryPropertyA;
using QxUsb::SetupDiOpenDeviceInterfaceRegKey;
using QxUsb::SP_DEVICE_INTERFACE_DATA;
using QxUsb::SP_DEVICE_INTERFACE_DETAIL_DATA_A;
using QxUsb::SP_DEVINFO_DATA;
using QxUsb::WriteFile;
} // namespace USBSDK
} // namespace VantrelFramework
