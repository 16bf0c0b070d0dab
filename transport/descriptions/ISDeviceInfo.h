#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace Common {

class ISDevicePort;

// Which device to reach and how long to wait for it. Copy-constructible: every port keeps a copy.
class ISDeviceInfo {
public:
    static const uint32_t kDefaultConnectTimeout = 60000;
    static const uint32_t kDefaultWriteTimeout = 5000;
    static const uint32_t kDefaultReadTimeout = 5000;
    static const uint32_t kDefaultWriteReadDelay = 0;
    static const uint32_t kDefaultTotalTimeout = 60000;
    static const uint32_t kDefaultRetryDelay = 1000;
    static const uint32_t kDefaultRetryCount = 2;
    static const uint32_t kDefaultMaxChunkSize = 0x10000;

    ISDeviceInfo() = default;
    ISDeviceInfo(const ISDeviceInfo&) = default;
    virtual ~ISDeviceInfo() = default;

    // A new port made from a copy of this description, or null when this kind makes none.
    virtual ISDevicePort* createPort() const = 0;
    // Deletes a port that createPort of this kind made; null is ignored.
    virtual void destroyPort(ISDevicePort* port) const = 0;

    uint32_t connectTimeout() const { return m_connectTimeout; }
    uint32_t writeTimeout() const { return m_writeTimeout; }
    uint32_t readTimeout() const { return m_readTimeout; }
    uint32_t writeReadDelay() const { return m_writeReadDelay; }
    uint32_t totalTimeout() const { return m_totalTimeout; }
    uint32_t retryDelay() const { return m_retryDelay; }
    uint32_t retryCount() const { return m_retryCount; }
    uint32_t maxChunkSize() const { return m_maxChunkSize; }

protected:
    ISDeviceInfo& operator=(const ISDeviceInfo&) = default;

    uint32_t m_connectTimeout = kDefaultConnectTimeout;
    uint32_t m_writeTimeout = kDefaultWriteTimeout;
    uint32_t m_readTimeout = kDefaultReadTimeout;
    uint32_t m_writeReadDelay = kDefaultWriteReadDelay;
    uint32_t m_totalTimeout = kDefaultTotalTimeout;
    uint32_t m_retryDelay = kDefaultRetryDelay;
    uint32_t m_retryCount = kDefaultRetryCount;
    uint32_t m_maxChunkSize = kDefaultMaxChunkSize;
};

} // namespace Common
} // namespace VantrelFramework
