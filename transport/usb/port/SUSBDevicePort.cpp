#include "transport/usb/port/SUSBDevicePort.h"

#include <memory>
#include <new>
#include <vector>

#include "framework/diag/Diagnostics.h"
#include "framework/log/SLogger.h"
#include "transport/usb/finder/SUSBDeviceFinder.h"
#include "transport/usb/io/SUSBDevice.h"

namespace VantrelFramework {
namespace Common {
namespace USB {

using USBSDK::SUSBResult;

namespace {

SLogger* usbPortLog() {
    static SLogChannel channel("VF_CMN_USB");
    return channel.logger();
}

const uint32_t kHexDumpShown = 200;
const uint32_t kDefaultTimeoutMs = 5000;

const char* modeName(uint32_t mode) {
    switch (mode) {
    case SUSBDeviceInfo::OnlyPipes:
        return "OnlyPipes";
    case SUSBDeviceInfo::OnlyEPZ:
        return "OnlyEPZ";
    case SUSBDeviceInfo::PipesAndEPZ:
        return "PipesAndEPZ";
    default:
        return "UNKNOWN!";
    }
}

uint32_t limitOrDefault(uint32_t timeoutMs) {
    return timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
}

} // namespace

SPortResult openResultOf(SUSBResult result) {
    switch (result) {
    case SUSBResult::SUCCESS:
        return SPortResult::SUCCESS;
    case SUSBResult::MISUSE:
        return SPortResult::MISUSE;
    case SUSBResult::NOT_SUPPORTED:
        return SPortResult::NOT_SUPPORTED;
    case SUSBResult::RESERVED_4:
    case SUSBResult::NO_ACCESS:
    case SUSBResult::BUSY:
        return SPortResult::ACCESS_ERROR;
    case SUSBResult::TIMEOUT:
        return SPortResult::TIMEOUT;
    case SUSBResult::IO_FAILURE:
    case SUSBResult::DATA_ERROR:
    case SUSBResult::RESERVED_10:
        return SPortResult::IO_ERROR;
    default:
        return SPortResult::UNKNOWN;
    }
}

SPortResult transferResultOf(SUSBResult result) {
    switch (result) {
    case SUSBResult::SUCCESS:
        return SPortResult::SUCCESS;
    case SUSBResult::MISUSE:
        return SPortResult::MISUSE;
    case SUSBResult::NOT_SUPPORTED:
        return SPortResult::NOT_SUPPORTED;
    case SUSBResult::RESERVED_4:
    case SUSBResult::BUSY:
        return SPortResult::ACCESS_ERROR;
    case SUSBResult::TIMEOUT:
        return SPortResult::TIMEOUT;
    case SUSBResult::NO_ACCESS:
    case SUSBResult::DATA_ERROR:
        return SPortResult::CORRUPTED;
    case SUSBResult::IO_FAILURE:
    case SUSBResult::RESERVED_10:
        return SPortResult::IO_ERROR;
    default:
        return SPortResult::UNKNOWN;
    }
}

SUSBDevicePort::SUSBDevicePort(const SUSBDeviceInfo& info, uint32_t mode,
                               const USBSDK::SUSBDeviceHandle& device)
    : m_info(info)
    , m_mode(mode)
    , m_preselected(device) {
    logPrint(usbPortLog(), "SUSBDevicePort::SUSBDevicePort - initialized port (%ts)", modeName(mode));
}

SUSBDevicePort::~SUSBDevicePort() {
    close();
}

bool SUSBDevicePort::release() {
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

bool SUSBDevicePort::isOpen() {
    return m_device != nullptr;
}

SPortResult SUSBDevicePort::findDevice() {
    logPrint(usbPortLog(), "SUSBDevicePort::open (searching for device)");
    std::vector<USBSDK::SUSBDeviceHandle> found;
    uint32_t searched =
        USBSDK::SUSBDeviceFinder::findAll(m_info.vid(), m_info.pid(), m_info.serialNumber(), m_info.id(),
                                          m_info.manufacturer(), m_info.devicePath(), found);
    if (searched != 0) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (cannot enumerate devices)");
        return openResultOf(static_cast<SUSBResult>(searched));
    }
    if (found.empty()) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (no device found)");
        return SPortResult::ACCESS_ERROR;
    }
    if (found.size() > 1) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (too many devices found)");
        return SPortResult::ACCESS_ERROR;
    }
    m_current = found.front();
    return SPortResult::SUCCESS;
}

SPortResult SUSBDevicePort::open() {
    if (isOpen()) {
        logPrint(usbPortLog(), "SUCCESS: SUSBDevicePort::open (already open)");
        return SPortResult::SUCCESS;
    }
    if (m_preselected.isValid()) {
        m_current = m_preselected;
    } else {
        SPortResult found = findDevice();
        if (found != SPortResult::SUCCESS)
            return found;
    }
    if (!m_current.hasPath()) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (device not operable)");
        return SPortResult::ACCESS_ERROR;
    }

    // Until they are handed over, any return deletes what was made (each closes what it opened).
    std::unique_ptr<USBSDK::SUSBDevice> device(new (std::nothrow) USBSDK::SUSBDevice(m_current));
    if (!device) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (can't allocate memory)");
        return SPortResult::UNKNOWN;
    }
    std::unique_ptr<USBSDK::SUSBDeviceControl> control(new (std::nothrow) USBSDK::SUSBDeviceControl(*device));
    std::unique_ptr<USBSDK::SUSBInterface> interface(new (std::nothrow) USBSDK::SUSBInterface(*device));
    if (!control || !interface) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (can't allocate memory)");
        return SPortResult::UNKNOWN;
    }

    SUSBResult result = device->open();
    if (result != SUSBResult::SUCCESS) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (didn't open device)");
        return openResultOf(result);
    }
    switch (m_mode) {
    case SUSBDeviceInfo::OnlyPipes:
        result = interface->open();
        if (result != SUSBResult::SUCCESS)
            logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (didn't open pipes port)");
        break;
    case SUSBDeviceInfo::OnlyEPZ:
        result = control->open();
        if (result != SUSBResult::SUCCESS)
            logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (didn't open EP0 port)");
        break;
    case SUSBDeviceInfo::PipesAndEPZ:
        result = control->open();
        if (result != SUSBResult::SUCCESS) {
            logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (didn't open EP0 port)");
            break;
        }
        result = interface->open();
        if (result != SUSBResult::SUCCESS)
            logPrint(usbPortLog(), "ERROR: SUSBDevicePort::open (didn't open pipes port)");
        break;
    default:
        result = SUSBResult::UNKNOWN;
        break;
    }
    if (result != SUSBResult::SUCCESS) {
        // The halves close before the device, so the device can close its file.
        interface.reset();
        control.reset();
        return openResultOf(result);
    }

    logPrint(usbPortLog(), "SUCCESS: SUSBDevicePort::open");
    m_device = device.release();
    m_control = control.release();
    m_interface = interface.release();
    return SPortResult::SUCCESS;
}

SPortResult SUSBDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                  uint32_t timeoutMs) {
    logPrint(usbPortLog(), "SUSBDevicePort::write buffer: %ts...",
             formatHexDump(data, length, kHexDumpShown).cString());
    if (!isOpen())
        return SPortResult::MISUSE;
    if (!m_interface->isOpen())
        return SPortResult::NOT_SUPPORTED;
    uint32_t count = 0;
    SPortResult result =
        transferResultOf(m_interface->bulkWrite(data, length, limitOrDefault(timeoutMs), count));
    // A layer that claims more than it was given must not move the caller past its data.
    if (count > length) {
        count = 0;
        result = SPortResult::UNKNOWN;
    }
    written = count;
    if (result != SPortResult::SUCCESS)
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::write");
    else
        logPrint(usbPortLog(), "SUCCESS: SUSBDevicePort::write");
    return result;
}

SPortResult SUSBDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    if (!isOpen())
        return SPortResult::MISUSE;
    if (!m_interface->isOpen())
        return SPortResult::NOT_SUPPORTED;
    uint32_t count = 0;
    SPortResult result =
        transferResultOf(m_interface->bulkRead(buffer, size, limitOrDefault(timeoutMs), count));
    if (count > size) {
        count = 0;
        result = SPortResult::UNKNOWN;
    }
    received = count;
    if (result != SPortResult::SUCCESS) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::read %d", static_cast<int32_t>(size));
        return result;
    }
    logPrint(usbPortLog(), "SUSBDevicePort::read buffer: %ts...",
             formatHexDump(buffer, count, kHexDumpShown).cString());
    return result;
}

bool SUSBDevicePort::flush() {
    return true;
}

SPortResult SUSBDevicePort::requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                                  uint16_t wIndex, uint8_t* data, uint16_t length,
                                                  uint32_t& transferred, uint32_t timeoutMs) {
    logPrint(usbPortLog(), "SUSBDevicePort::requestOnEndpointZero send <%02x %02x %04x %04x> ...",
             static_cast<uint32_t>(bmRequestType), static_cast<uint32_t>(bRequest),
             static_cast<uint32_t>(wValue), static_cast<uint32_t>(wIndex));
    if (!isOpen())
        return SPortResult::MISUSE;
    if (!m_control->isOpen())
        return SPortResult::NOT_SUPPORTED;
    uint16_t count = 0;
    SPortResult result = transferResultOf(m_control->controlTransfer(
        bmRequestType, bRequest, wValue, wIndex, data, length, limitOrDefault(timeoutMs), count));
    if (count > length) {
        count = 0;
        result = SPortResult::UNKNOWN;
    }
    transferred = count;
    if (result != SPortResult::SUCCESS) {
        logPrint(usbPortLog(), "ERROR: SUSBDevicePort::requestOnEndpointZero");
        return result;
    }
    logPrint(usbPortLog(), "SUSBDevicePort::requestOnEndpointZero recieved: %ts...",
             formatHexDump(data, count, kHexDumpShown).cString());
    logPrint(usbPortLog(), "SUCCESS: SUSBDevicePort::requestOnEndpointZero");
    return result;
}

bool SUSBDevicePort::close() {
    if (!isOpen()) {
        logPrint(usbPortLog(), "SUCCESS: SUSBDevicePort::close (already close)");
        return true;
    }
    delete m_interface;
    delete m_control;
    delete m_device;
    m_interface = nullptr;
    m_control = nullptr;
    m_device = nullptr;
    return true;
}

bool SUSBDevicePort::getLocalIpAddress(uint8_t (&)[16]) {
    logPrint(usbPortLog(), "NOT SUPPORTED: SUSBDevicePort::getLocalIpAddress");
    return false;
}

bool SUSBDevicePort::getLocalIpAddress(uint8_t (&)[4]) {
    logPrint(usbPortLog(), "NOT SUPPORTED: SUSBDevicePort::getLocalIpAddress");
    return false;
}

bool SUSBDevicePort::getLocalIpAddress(SString&) {
    logPrint(usbPortLog(), "NOT SUPPORTED: SUSBDevicePort::getLocalIpAddress");
    return false;
}

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
