#include "transport/usb/io/SUSBDeviceImpl.h"

#include <algorithm>
#include <cstring>

#include "framework/diag/Diagnostics.h"
#include "framework/log/SLogger.h"
#include "framework/sync/SStopwatch.h"
#include "platform/handles/Events.h"
#include "platform/usb/UsbPlatform.h"
#include "platform/win32/LastError.h"
#include "transport/usb/UsbLog.h"

namespace VantrelFramework {
namespace USBSDK {
namespace Inner {

namespace {

const uint32_t kIoctlVendorGetCommand = 0x22003C;
const uint32_t kIoctlGet1284Id = 0x220034;
const uint32_t kErrorIoPending = 997;
const uint32_t kErrorOperationAborted = 995;

// Waits for an overlapped call that may still be pending. A time-out cancels the transfer and
// waits, without a limit, until the driver has let go of the caller's buffer.
SUSBResult waitForOverlapped(HANDLE file, HANDLE event, bool callSucceeded, OVERLAPPED& overlapped,
                             uint32_t timeoutMs, uint32_t& count) {
    if (callSucceeded)
        return SUSBResult::SUCCESS;
    uint32_t error = lastSystemError();
    if (error != kErrorIoPending)
        return translateWin32Error(error);
    bool timedOut = false;
    uint32_t wait = WaitForSingleObject(event, timeoutMs);
    if (wait == WAIT_TIMEOUT) {
        timedOut = true;
        CancelIo(file);
        if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0)
            return translateWin32Error(lastSystemError());
    } else if (wait != WAIT_OBJECT_0) {
        return translateWin32Error(lastSystemError());
    }
    uint32_t done = 0;
    if (GetOverlappedResult(file, &overlapped, &done, 0)) {
        count = done;
        return SUSBResult::SUCCESS;
    }
    error = lastSystemError();
    if (timedOut && error == kErrorOperationAborted) {
        // What the transfer moved before the cancel took hold is the caller's all the same.
        count = done;
        return SUSBResult::TIMEOUT;
    }
    return translateWin32Error(error);
}

// A driver that claims more than the piece must not move the caller past its buffer; a
// cancelled piece's count is held to the same bound.
SUSBResult checkPieceCount(SUSBResult result, uint32_t piece, uint32_t& count) {
    if ((result != SUSBResult::SUCCESS && result != SUSBResult::TIMEOUT) || count <= piece)
        return result;
    count = 0;
    SetLastError(23);
    return SUSBResult::DATA_ERROR;
}

void logSystemError(const char* format) {
    uint32_t error = lastSystemError();
    logPrint(usbLog(), format, error, getSystemErrorText(error).cString());
}

// The event of a control or interface object: created once, kept across closes.
bool ensureEvent(SEventHolder& event, const char* failureFormat) {
    if (event.isValid())
        return true;
    event.reset(CreateEventA(nullptr, 1, 0, nullptr));
    if (event.isValid())
        return true;
    logSystemError(failureFormat);
    return false;
}

} // namespace

// --- SUSBDeviceImpl ---

SUSBDeviceImpl::SUSBDeviceImpl(const SUSBDeviceHandle& found)
    : device(found) {}

SUSBDeviceImpl::~SUSBDeviceImpl() {
    close();
}

SUSBResult SUSBDeviceImpl::open() {
    if (file.isValid() || !device.hasPath())
        return SUSBResult::MISUSE;
    file.reset(CreateFileA(device.devicePath().cString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (file.isValid())
        return SUSBResult::SUCCESS;
    uint32_t error = lastSystemError();
    logPrint(usbLog(), "[ERROR] SUSBDeviceImpl::open: cannot open device, error 0x%X: %ts", error,
             getSystemErrorText(error).cString());
    return translateWin32Error(error);
}

bool SUSBDeviceImpl::close() {
    if (!file.isValid() || controlAttached || interfaceAttached)
        return false;
    file.close();
    return true;
}

HANDLE SUSBDeviceImpl::attachControl() {
    controlAttached = true;
    return file.value();
}

HANDLE SUSBDeviceImpl::attachInterface() {
    interfaceAttached = true;
    return file.value();
}

// --- SUSBDeviceControlImpl ---

SUSBDeviceControlImpl::SUSBDeviceControlImpl(const SSP<SUSBDeviceImpl>& shared)
    : device(shared) {}

SUSBDeviceControlImpl::~SUSBDeviceControlImpl() {
    close();
}

SUSBResult SUSBDeviceControlImpl::open() {
    if (!device || !device->isOpen() || isOpen() || device->isControlAttached())
        return SUSBResult::MISUSE;
    if (!ensureEvent(event, "[ERROR] SUSBDeviceControlImpl::open: cannot create event, error 0x%X: %ts"))
        return SUSBResult::UNKNOWN;
    file = device->attachControl();
    return SUSBResult::SUCCESS;
}

void SUSBDeviceControlImpl::close() {
    if (!isOpen())
        return;
    device->detachControl();
    file = INVALID_HANDLE_VALUE;
}

SUSBResult SUSBDeviceControlImpl::controlTransfer(uint8_t requestType, uint8_t request, uint16_t value,
                                                  uint16_t index, uint8_t* data, uint16_t length,
                                                  uint32_t timeoutMs, uint16_t& transferred) {
    transferred = 0;
    if (!isOpen())
        return SUSBResult::MISUSE;
    if (length == 0)
        return SUSBResult::SUCCESS;
    uint32_t code;
    if (requestType == 0xC1)
        code = kIoctlVendorGetCommand;
    else if (requestType == 0xA1)
        code = kIoctlGet1284Id;
    else
        return SUSBResult::DATA_ERROR;

    uint8_t input[5] = {request, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF),
                        static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index & 0xFF)};
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof(overlapped));
    overlapped.hEvent = event.value();
    ResetEvent(event.value());
    uint32_t count = 0;
    bool started = DeviceIoControl(file, code, input, sizeof(input), data, length, &count, &overlapped) != 0;
    SUSBResult result = waitForOverlapped(file, event.value(), started, overlapped, timeoutMs, count);
    if (result != SUSBResult::SUCCESS && result != SUSBResult::TIMEOUT)
        logSystemError("[ERROR] SUSBDeviceControlImpl::controlTransfer: error 0x%X: %ts");
    transferred = static_cast<uint16_t>(std::min<uint32_t>(count, length));
    return result;
}

// --- SUSBInterfaceImpl ---

SUSBInterfaceImpl::SUSBInterfaceImpl(const SSP<SUSBDeviceImpl>& shared)
    : device(shared) {}

SUSBInterfaceImpl::~SUSBInterfaceImpl() {
    close();
}

SUSBResult SUSBInterfaceImpl::open() {
    if (!device || !device->isOpen() || isOpen() || device->isInterfaceAttached())
        return SUSBResult::MISUSE;
    if (!ensureEvent(event, "[ERROR] SUSBInterfaceImpl::open: cannot create event, error 0x%X: %ts"))
        return SUSBResult::UNKNOWN;
    file = device->attachInterface();
    return SUSBResult::SUCCESS;
}

void SUSBInterfaceImpl::close() {
    if (!isOpen())
        return;
    device->detachInterface();
    file = INVALID_HANDLE_VALUE;
}

SUSBResult SUSBInterfaceImpl::bulkRead(uint8_t* buffer, uint32_t size, uint32_t timeoutMs,
                                       uint32_t& received) {
    received = 0;
    if (!isOpen())
        return SUSBResult::MISUSE;
    if (size == 0)
        return SUSBResult::SUCCESS;
    uint32_t piece = std::min(size, kPieceSize);
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof(overlapped));
    overlapped.hEvent = event.value();
    ResetEvent(event.value());
    uint32_t count = 0;
    bool started = ReadFile(file, buffer, piece, &count, &overlapped) != 0;
    SUSBResult result = waitForOverlapped(file, event.value(), started, overlapped, timeoutMs, count);
    result = checkPieceCount(result, piece, count);
    received = count;
    if (result == SUSBResult::TIMEOUT)
        logPrint(usbLog(), "[ERROR] SUSBInterfaceImpl::bulkRead: timed out");
    else if (result != SUSBResult::SUCCESS)
        logSystemError("[ERROR] SUSBInterfaceImpl::bulkRead: error 0x%X: %ts");
    return result;
}

SUSBResult SUSBInterfaceImpl::bulkWrite(const uint8_t* data, uint32_t length, uint32_t timeoutMs,
                                        uint32_t& written) {
    written = 0;
    if (!isOpen())
        return SUSBResult::MISUSE;
    if (length == 0)
        return SUSBResult::SUCCESS;
    SStopwatch stopwatch;
    uint32_t left = timeoutMs;
    for (;;) {
        uint32_t piece = std::min(length - written, kPieceSize);
        OVERLAPPED overlapped;
        std::memset(&overlapped, 0, sizeof(overlapped));
        overlapped.hEvent = event.value();
        ResetEvent(event.value());
        uint32_t count = 0;
        bool started = WriteFile(file, data + written, piece, &count, &overlapped) != 0;
        SUSBResult result = waitForOverlapped(file, event.value(), started, overlapped, left, count);
        result = checkPieceCount(result, piece, count);
        written += count;
        if (result == SUSBResult::TIMEOUT) {
            logPrint(usbLog(), "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out");
            return result;
        }
        if (result != SUSBResult::SUCCESS) {
            logSystemError("[ERROR] SUSBInterfaceImpl::bulkWrite: error 0x%X: %ts");
            return result;
        }
        if (written >= length)
            return SUSBResult::SUCCESS;
        uint32_t elapsed = stopwatch.elapsed();
        if (elapsed >= timeoutMs) {
            logPrint(usbLog(), "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out");
            return SUSBResult::TIMEOUT;
        }
        left = timeoutMs - elapsed;
    }
}

} // namespace Inner
} // namespace USBSDK
} // namespace VantrelFramework
