#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "framework/sync/SStopwatch.h"
#include "transport/descriptions/ISDeviceInfo.h"
#include "transport/device/ISDeviceProgressCallback.h"
#include "transport/device/SDeviceBuffer.h"
#include "transport/port/ISDevicePort.h"
#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {

// The engine behind SDevice: owns the open port and runs the chunked transfers.
class SDeviceImpl {
public:
    SDeviceImpl() = default;
    ~SDeviceImpl();
    SDeviceImpl(const SDeviceImpl&) = delete;
    SDeviceImpl& operator=(const SDeviceImpl&) = delete;

    SDeviceResult open(const ISDeviceInfo& info);
    bool close();
    bool isOpen();

    SDeviceResult write(const SDeviceBuffer* buffers, uint32_t count, uint32_t& written, bool retry);
    SDeviceResult read(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry);
    SDeviceResult readSome(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry);
    SDeviceResult execute(const SDeviceBuffer* buffers, uint8_t* reply, uint32_t count, uint32_t replySize,
                          uint32_t& received, bool retry);
    bool flush();
    SDeviceResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                        uint16_t wIndex, uint8_t* data, uint16_t length,
                                        uint32_t& transferred, uint32_t timeoutMs, bool retry);

    bool getLocalIpAddress(SString& text);
    bool getLocalIpAddress(uint8_t (&ipv4)[4]);
    bool getLocalIpAddress(uint8_t (&ipv6)[16]);

    ISDeviceProgressCallback* setProgressCallback(ISDeviceProgressCallback* progress);
    ISDeviceProgressCallback* progressCallback() const { return m_progress; }

private:
    friend class SDevice;

    ISDevicePort* m_port = nullptr;
    bool m_broken = false;
    uint32_t m_writeTimeout = ISDeviceInfo::kDefaultWriteTimeout;
    uint32_t m_readTimeout = ISDeviceInfo::kDefaultReadTimeout;
    uint32_t m_writeReadDelay = ISDeviceInfo::kDefaultWriteReadDelay;
    uint32_t m_totalTimeout = ISDeviceInfo::kDefaultTotalTimeout;
    uint32_t m_retryDelay = ISDeviceInfo::kDefaultRetryDelay;
    uint32_t m_retryCount = ISDeviceInfo::kDefaultRetryCount;
    uint32_t m_maxChunkSize = ISDeviceInfo::kDefaultMaxChunkSize;
    ISDeviceProgressCallback* m_progress = nullptr;

    SDeviceResult chunkedWrite(SStopwatch& stopwatch, const SDeviceBuffer* buffers, uint32_t count,
                               uint32_t& written, bool retry, uint32_t progressBase, uint32_t progressTotal);
    SDeviceResult chunkedRead(SStopwatch& stopwatch, uint8_t* buffer, uint32_t size, uint32_t& received,
                              bool retry, bool oneRead, uint32_t progressBase, uint32_t progressTotal);
    enum class Direction { Write, Read };

    // MISUSE while closed, IO_ERROR while broken, else SUCCESS: a transfer may run.
    SDeviceResult transferState();

    // The retry-and-count loop of both directions over a gather list (a read: one entry, its
    // bytes going to readBuffer). The caller has checked the state and that there is work.
    SDeviceResult transfer(Direction direction, SStopwatch& stopwatch, const SDeviceBuffer* entries,
                           uint32_t count, uint8_t* readBuffer, uint32_t& moved, bool retry, bool oneRead,
                           uint32_t progressBase, uint32_t progressTotal);
    bool closePort(bool markBroken);
    void restoreDefaults();
    uint32_t chunkSize(uint32_t remaining) const;
    // The limit of one attempt, cut to what is left of the overall limit; false when nothing is.
    bool limitWithinTotal(SStopwatch& stopwatch, uint32_t limit, uint32_t& bounded) const;
    uint32_t elapsedWithinTotal(SStopwatch& stopwatch) const;
    bool askProgress(SPortResult lastResult, uint32_t done, uint32_t total, SStopwatch& stopwatch);
    SDeviceResult finish(SPortResult result, uint32_t done, uint32_t total, SStopwatch& stopwatch);
};

} // namespace Common
} // namespace VantrelFramework
