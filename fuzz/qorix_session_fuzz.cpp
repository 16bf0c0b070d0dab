// A scan session whose device answers with fuzzed bytes. The first byte says whether the device
// takes the endpoint-zero inquiry (bit 0); every reply is taken from the rest of the input, in
// order, as far as it goes; after that the device reports an I/O error. The session opens, reads
// blocks and pages while it can, and closes.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "platform/clock/Clock.h"
#include "qorix/session/SQORIXSession.h"
#include "transport/descriptions/ISDeviceInfo.h"
#include "transport/device/SDevice.h"
#include "transport/port/ISDevicePort.h"

using namespace VantrelFramework;
using namespace VantrelFramework::Common;
using namespace VantrelFramework::QORIXSDK;

namespace {

struct Replies {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool endpointZero = false;

    uint32_t take(uint8_t* out, uint32_t n) {
        uint32_t count = static_cast<uint32_t>(std::min<size_t>(n, size));
        if (count != 0)
            std::memcpy(out, data, count);
        data += count;
        size -= count;
        return count;
    }
};

Replies g_replies;

class FuzzPort : public ISDevicePort {
public:
    explicit FuzzPort(const ISDeviceInfo* info)
        : m_info(info) {}

    bool release() override {
        bool closed = close();
        m_info->destroyPort(this);
        return closed;
    }
    SPortResult open() override {
        m_open = true;
        return SPortResult::SUCCESS;
    }
    bool isOpen() override { return m_open; }
    SPortResult write(const uint8_t*, uint32_t length, uint32_t& written, uint32_t) override {
        written = length;
        return SPortResult::SUCCESS;
    }
    SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t) override {
        received = g_replies.take(buffer, size);
        return received != 0 ? SPortResult::SUCCESS : SPortResult::IO_ERROR;
    }
    bool flush() override { return true; }
    SPortResult requestOnEndpointZero(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t* data, uint16_t length,
                                      uint32_t& transferred, uint32_t) override {
        transferred = 0;
        if (!g_replies.endpointZero)
            return SPortResult::NOT_SUPPORTED;
        uint8_t count = 0;
        if (g_replies.take(&count, 1) == 0)
            return SPortResult::IO_ERROR;
        transferred = g_replies.take(data, std::min<uint32_t>(count, length));
        return SPortResult::SUCCESS;
    }
    bool close() override {
        m_open = false;
        return true;
    }
    bool getLocalIpAddress(uint8_t (&)[16]) override { return false; }
    bool getLocalIpAddress(uint8_t (&)[4]) override { return false; }
    bool getLocalIpAddress(SString&) override { return false; }

private:
    const ISDeviceInfo* m_info;
    bool m_open = false;
};

class FuzzDeviceInfo : public ISDeviceInfo {
public:
    ISDevicePort* createPort() const override { return new FuzzPort(this); }
    void destroyPort(ISDevicePort* port) const override { delete port; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QxClock::setVirtualClock(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    g_replies.endpointZero = (data[0] & 1) != 0;
    g_replies.data = data + 1;
    g_replies.size = size - 1;

    FuzzDeviceInfo info;
    SDevice device;
    if (device.open(info) != SDeviceResult::SUCCESS)
        return 0;
    SmCallback callback;
    // Short windows keep a device that stays busy from spinning for long.
    SQORIXSessionSettings settings;
    settings.commandBusyWindow = 1000;
    settings.readBusyWindow = 1000;
    {
        SQORIXSession session(device, &callback, settings);
        if (session.open() == SQORIXResult::SUCCESS) {
            SDataBlock block;
            bool hasPage = true;
            for (int pages = 0; pages < 8 && hasPage; ++pages) {
                SQORIXResult result = SQORIXResult::SUCCESS;
                for (int blocks = 0; blocks < 64; ++blocks) {
                    result = session.getDataBlock(block);
                    if (result != SQORIXResult::SUCCESS || block.endOfFile)
                        break;
                }
                if (result != SQORIXResult::SUCCESS ||
                    session.queryNextPage(hasPage) != SQORIXResult::SUCCESS)
                    break;
            }
            session.close(false);
        }
    }
    device.close();
    return 0;
}
