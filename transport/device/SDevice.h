#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISDeviceInfo.h"
#include "transport/device/ISDeviceProgressCallback.h"
#include "transport/device/SDeviceBuffer.h"
#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {

class SDeviceImpl;

// The one object through which the system talks to a device: opens a port from a description and
// runs every transfer in bounded chunks with per-chunk and total time limits and retries.
// Single-threaded; a transfer blocks until it ends.
class SDevice {
public:
    SDevice();
    ~SDevice();
    SDevice(const SDevice&) = delete;
    SDevice& operator=(const SDevice&) = delete;

    SDeviceResult open(const ISDeviceInfo& info);
    bool close();
    // Also true while the device is broken, until close.
    bool isOpen() const;

    SDeviceResult write(const SDeviceBuffer* buffers, uint32_t count, uint32_t& written, bool retry);
    // Exactly size bytes.
    SDeviceResult read(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry);
    // One successful port read of at most size bytes (0 bytes included).
    SDeviceResult readSome(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry);
    // Writes the list, waits the write-read delay, reads exactly replySize bytes.
    SDeviceResult execute(const SDeviceBuffer* buffers, uint8_t* reply, uint32_t count, uint32_t replySize,
                          uint32_t& received, bool retry);
    SDeviceResult execute(const uint8_t* request, uint8_t* reply, uint32_t requestLength, uint32_t replySize,
                          uint32_t& received, bool retry);
    bool flush();
    // The time limit goes to the port unchanged.
    SDeviceResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                        uint16_t wIndex, uint8_t* data, uint16_t length,
                                        uint32_t& transferred, uint32_t timeoutMs, bool retry);

    bool getLocalIpAddress(SString& text);
    bool getLocalIpAddress(uint8_t (&ipv4)[4]);
    bool getLocalIpAddress(uint8_t (&ipv6)[16]);

    // Returns the previous observer.
    ISDeviceProgressCallback* setProgressCallback(ISDeviceProgressCallback* progress);
    ISDeviceProgressCallback* progressCallback() const;

    // open overwrites these from the description and every close restores the defaults, so set
    // them after a successful open. 0 as a chunk time limit means n / 50 + 5000 ms for n bytes;
    // 0 as the chunk size means the default size.
    bool setWriteTimeout(uint32_t ms);
    bool setReadTimeout(uint32_t ms);
    bool setWriteReadDelay(uint32_t ms);
    bool setTotalTimeout(uint32_t ms);
    bool setRetryDelay(uint32_t ms);
    bool setRetryCount(uint32_t count);
    bool setMaxChunkSize(uint32_t bytes);
    // Second names of the two delays, acting on the same values.
    bool setDelayBetweenWriteAndRead(uint32_t ms);
    bool setDelayBeforeRetry(uint32_t ms);

    bool writeTimeout(uint32_t& ms) const;
    bool readTimeout(uint32_t& ms) const;
    bool writeReadDelay(uint32_t& ms) const;
    bool totalTimeout(uint32_t& ms) const;
    bool retryDelay(uint32_t& ms) const;
    bool retryCount(uint32_t& count) const;
    bool maxChunkSize(uint32_t& bytes) const;
    bool delayBetweenWriteAndRead(uint32_t& ms) const;

private:
    SDeviceImpl* m_impl;
};

} // namespace Common
} // namespace VantrelFramework
