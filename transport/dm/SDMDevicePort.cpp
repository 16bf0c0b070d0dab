#include "transport/dm/SDMDevicePort.h"

#include <new>
#include <vector>

#include "framework/diag/Diagnostics.h"
#include "framework/log/SLogger.h"
#include "framework/sync/SSafeCriticalSection.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/dl/SystemVersion.h"
#include "platform/win32/LastError.h"
#include "transport/dm/SDMLibrary.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

struct SDMPortContext {
    explicit SDMPortContext(const SDMDeviceInfo& description)
        : info(description) {}

    SDMDeviceInfo info;
    uint32_t cachedTimeout = 0;
    bool acquired = false;
    bool opened = false;
    HMODULE module = nullptr;
    DeviceOpenFunc DeviceOpen = nullptr;
    DeviceCloseFunc DeviceClose = nullptr;
    DeviceReadFunc DeviceRead = nullptr;
    DeviceWriteFunc DeviceWrite = nullptr;
    SetDeviceTimeoutFunc SetDeviceTimeout = nullptr;
    PortAcquireFunc PortAcquire = nullptr;
    PortReleaseFunc PortRelease = nullptr;
};

namespace {

// Some device-manager port of the process holds the library's port; guarded by dmPortLock.
bool dmPortInUse = false;

SLogger* dmLog() {
    static SLogChannel channel("VF_CMN_DM");
    return channel.logger();
}

const uint32_t kHexDumpShown = 200;
const uint32_t kReadDelayLimit = 4096;

template <typename Func>
bool lookUp(HMODULE module, const char* name, Func& entry) {
    entry = reinterpret_cast<Func>(GetProcAddress(module, name));
    return entry != nullptr;
}

int32_t chooseSelect(int32_t deviceSelect) {
    if (deviceSelect != -1)
        return deviceSelect;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        return 4;
    return 2;
}

} // namespace

SDMDevicePort::SDMDevicePort(const SDMDeviceInfo& info)
    : m_context(new SDMPortContext(info)) {
    loadDM();
}

SDMDevicePort::~SDMDevicePort() {
    close();
    if (m_context->module != nullptr) {
        FreeLibrary(m_context->module);
        m_context->module = nullptr;
    }
    delete m_context;
}

void SDMDevicePort::loadDM() {
    SDMPortContext& c = *m_context;
    if (c.module != nullptr)
        return;
    const char* name = c.info.dmLibrary().isEmpty() ? kDefaultDMLibrary : c.info.dmLibrary().cString();
    c.module = LoadLibraryA(name);
    if (c.module == nullptr) {
        logPrint(dmLog(), "ERROR: SDMDevicePort::loadDM (can't load '%ts')", name);
        return;
    }
    bool all =
        lookUp(c.module, "DeviceOpen", c.DeviceOpen) && lookUp(c.module, "DeviceClose", c.DeviceClose) &&
        lookUp(c.module, "DeviceRead", c.DeviceRead) && lookUp(c.module, "DeviceWrite", c.DeviceWrite) &&
        lookUp(c.module, "SetDeviceTimeout", c.SetDeviceTimeout) &&
        lookUp(c.module, "PortAcquire", c.PortAcquire) && lookUp(c.module, "PortRelease", c.PortRelease);
    if (!all) {
        logPrint(dmLog(), "ERROR: SDMDevicePort::loadDM (can't load DM functions from '%ts')", name);
        FreeLibrary(c.module);
        c.module = nullptr;
        c.DeviceOpen = nullptr;
        c.DeviceClose = nullptr;
        c.DeviceRead = nullptr;
        c.DeviceWrite = nullptr;
        c.SetDeviceTimeout = nullptr;
        c.PortAcquire = nullptr;
        c.PortRelease = nullptr;
    }
}

bool SDMDevicePort::release() {
    bool closed = close();
    m_context->info.destroyPort(this);
    return closed;
}

bool SDMDevicePort::isOpen() {
    return m_context->acquired && m_context->opened;
}

SPortResult SDMDevicePort::open() {
    SSafeLocker lock(dmPortLock);
    SDMPortContext& c = *m_context;
    if (isOpen()) {
        logPrint(dmLog(), "SUCCESS: SDMDevicePort::open (is already opened)");
        return SPortResult::SUCCESS;
    }
    if (dmPortInUse && !c.acquired && !c.opened) {
        logPrint(dmLog(), "ERROR: SDMDevicePort::open (port already used)");
        return SPortResult::MISUSE;
    }
    if (c.module == nullptr) {
        c.acquired = false;
        c.opened = false;
        logPrint(dmLog(), "ERROR: SDMDevicePort::open (wrong module handle)");
        return SPortResult::UNKNOWN;
    }

    uint32_t flags = c.info.acquireFlags();
    if (!c.acquired) {
        if (c.PortAcquire(flags) != 0) {
            c.acquired = true;
            logPrint(dmLog(), "SUCCESS: SDMDevicePort::open (acquire port with flags %#x)", flags);
        } else {
            uint32_t error = GetLastError();
            logPrint(dmLog(), "ERROR: SDMDevicePort::open (can't acquire port with flags %#x, error %u)",
                     flags, error);
        }
    }

    if (c.acquired && !c.opened) {
        const SString& id = c.info.id();
        std::vector<char> text;
        try {
            text.assign(id.cString(), id.cString() + id.length() + 1);
        } catch (const std::bad_alloc&) {
            text.clear();
        }
        if (!text.empty()) {
            int32_t select = chooseSelect(c.info.deviceSelect());
            uint32_t firstId = c.info.vid();
            uint32_t secondId = c.info.pid();
            transportSleep(c.info.openDelay());
            c.opened = c.DeviceOpen(select, kDMPortNumber, firstId, secondId, text.data()) != 0;
            if (c.opened) {
                logPrint(dmLog(),
                         "SUCCESS: SDMDevicePort::open (select:%d, port:%d, PID:%04X, VID:%04X, '%ts')",
                         select, kDMPortNumber, firstId, secondId, id.cString());
            } else {
                uint32_t error = GetLastError();
                logPrint(
                    dmLog(),
                    "ERROR: SDMDevicePort::open (select:%d, port:%d, PID:%04X, VID:%04X, '%ts'), error %u",
                    select, kDMPortNumber, firstId, secondId, id.cString(), error);
            }
        }
    }

    if (c.acquired || c.opened)
        dmPortInUse = true;
    return c.acquired && c.opened ? SPortResult::SUCCESS : SPortResult::UNKNOWN;
}

bool SDMDevicePort::close() {
    SSafeLocker lock(dmPortLock);
    SDMPortContext& c = *m_context;
    if (c.module == nullptr) {
        c.acquired = false;
        c.opened = false;
        logPrint(dmLog(), "SUCCESS: SDMDevicePort::close (module handle is null)");
        return true;
    }
    bool heldSomething = c.acquired || c.opened;
    if (c.opened) {
        if (c.DeviceClose(kDMPortNumber) != 0) {
            c.opened = false;
            logPrint(dmLog(), "SUCCESS: SDMDevicePort::close (port closing)");
        } else {
            uint32_t error = GetLastError();
            logPrint(dmLog(), "ERROR: SDMDevicePort::close (port closing error %u)", error);
        }
    }
    if (c.acquired) {
        if (c.PortRelease(c.info.acquireFlags()) != 0) {
            c.acquired = false;
            logPrint(dmLog(), "SUCCESS: SDMDevicePort::close (port releasing)");
        } else {
            uint32_t error = GetLastError();
            logPrint(dmLog(), "ERROR: SDMDevicePort::close (port releasing error %u)", error);
        }
    }
    if (heldSomething && !c.acquired && !c.opened)
        dmPortInUse = false;
    return !c.acquired && !c.opened;
}

SPortResult SDMDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                 uint32_t timeoutMs) {
    SLogger* logger = dmLog();
    if (logger->isActive())
        logPrint(logger, "SDMDevicePort::write buffer: %ts...",
                 formatHexDump(data, length, kHexDumpShown).cString());
    if (!isOpen()) {
        logPrint(logger, "ERROR: SDMDevicePort::write (is not opened)");
        return SPortResult::MISUSE;
    }
    return transfer(true, const_cast<uint8_t*>(data), length, written, timeoutMs);
}

SPortResult SDMDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    if (!isOpen()) {
        logPrint(dmLog(), "ERROR: SDMDevicePort::read (is not opened)");
        return SPortResult::MISUSE;
    }
    return transfer(false, buffer, size, received, timeoutMs);
}

SPortResult SDMDevicePort::transfer(bool writing, uint8_t* buffer, uint32_t length, uint32_t& count,
                                    uint32_t timeoutMs) {
    SDMPortContext& c = *m_context;
    SLogger* logger = dmLog();
    count = 0;
    if (timeoutMs != c.cachedTimeout) {
        c.cachedTimeout = timeoutMs;
        c.SetDeviceTimeout(timeoutMs);
    }
    uint32_t moved = 0;
    int32_t answer = writing ? c.DeviceWrite(buffer, length, &moved) : c.DeviceRead(buffer, length, &moved);
    // A count past the buffer is a failure too: the bytes it claims are not there.
    bool success = answer != 0 && (moved != 0 || length == 0) && moved <= length;
    uint32_t error = success ? 0 : GetLastError();
    if (success)
        count = moved;

    if (writing) {
        if (success)
            logPrint(logger, "SUCCESS: SDMDevicePort::write");
        else
            logPrint(logger, "ERROR: SDMDevicePort::write (error %u)", error);
        transportSleep(c.info.writeDelay());
    } else {
        if (success) {
            if (logger->isActive())
                logPrint(logger, "SDMDevicePort::read buffer: %ts...",
                         formatHexDump(buffer, length, kHexDumpShown).cString());
            logPrint(logger, "SUCCESS: SDMDevicePort::read");
        } else {
            logPrint(logger, "ERROR: SDMDevicePort::read (error %u)", error);
        }
        if (length < kReadDelayLimit)
            transportSleep(c.info.readDelay());
    }
    return success ? SPortResult::SUCCESS : SPortResult::CORRUPTED;
}

bool SDMDevicePort::flush() {
    return true;
}

SPortResult SDMDevicePort::requestOnEndpointZero(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t,
                                                 uint32_t&, uint32_t) {
    logPrint(dmLog(), "NOT SUPPORTED: SDMDevicePort::requestOnEndpointZero");
    return SPortResult::NOT_SUPPORTED;
}

bool SDMDevicePort::getLocalIpAddress(uint8_t (&)[16]) {
    return false;
}

bool SDMDevicePort::getLocalIpAddress(uint8_t (&)[4]) {
    return false;
}

bool SDMDevicePort::getLocalIpAddress(SString&) {
    return false;
}

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
