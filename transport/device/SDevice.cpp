#include "transport/device/SDevice.h"

#include <new>

#include "transport/device/SDeviceImpl.h"

namespace VantrelFramework {
namespace Common {

SDevice::SDevice()
    : m_impl(new (std::nothrow) SDeviceImpl()) {}

SDevice::~SDevice() {
    if (m_impl != nullptr)
        m_impl->close();
    delete m_impl;
}

SDeviceResult SDevice::open(const ISDeviceInfo& info) {
    return m_impl != nullptr ? m_impl->open(info) : SDeviceResult::UNKNOWN;
}

bool SDevice::close() {
    return m_impl != nullptr && m_impl->close();
}

bool SDevice::isOpen() const {
    return m_impl != nullptr && m_impl->isOpen();
}

SDeviceResult SDevice::write(const SDeviceBuffer* buffers, uint32_t count, uint32_t& written, bool retry) {
    if (m_impl == nullptr) {
        written = 0;
        return SDeviceResult::UNKNOWN;
    }
    return m_impl->write(buffers, count, written, retry);
}

SDeviceResult SDevice::read(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry) {
    if (m_impl == nullptr) {
        received = 0;
        return SDeviceResult::UNKNOWN;
    }
    return m_impl->read(buffer, size, received, retry);
}

SDeviceResult SDevice::readSome(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry) {
    if (m_impl == nullptr) {
        received = 0;
        return SDeviceResult::UNKNOWN;
    }
    return m_impl->readSome(buffer, size, received, retry);
}

SDeviceResult SDevice::execute(const SDeviceBuffer* buffers, uint8_t* reply, uint32_t count,
                               uint32_t replySize, uint32_t& received, bool retry) {
    if (m_impl == nullptr) {
        received = 0;
        return SDeviceResult::UNKNOWN;
    }
    return m_impl->execute(buffers, reply, count, replySize, received, retry);
}

SDeviceResult SDevice::execute(const uint8_t* request, uint8_t* reply, uint32_t requestLength,
                               uint32_t replySize, uint32_t& received, bool retry) {
    SDeviceBuffer entry = {request, requestLength};
    return execute(&entry, reply, 1, replySize, received, retry);
}

bool SDevice::flush() {
    return m_impl != nullptr && m_impl->flush();
}

SDeviceResult SDevice::requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                             uint16_t wIndex, uint8_t* data, uint16_t length,
                                             uint32_t& transferred, uint32_t timeoutMs, bool retry) {
    if (m_impl == nullptr) {
        transferred = 0;
        return SDeviceResult::UNKNOWN;
    }
    return m_impl->requestOnEndpointZero(bmRequestType, bRequest, wValue, wIndex, data, length, transferred,
                                         timeoutMs, retry);
}

bool SDevice::getLocalIpAddress(SString& text) {
    return m_impl != nullptr && m_impl->getLocalIpAddress(text);
}

bool SDevice::getLocalIpAddress(uint8_t (&ipv4)[4]) {
    return m_impl != nullptr && m_impl->getLocalIpAddress(ipv4);
}

bool SDevice::getLocalIpAddress(uint8_t (&ipv6)[16]) {
    return m_impl != nullptr && m_impl->getLocalIpAddress(ipv6);
}

ISDeviceProgressCallback* SDevice::setProgressCallback(ISDeviceProgressCallback* progress) {
    return m_impl != nullptr ? m_impl->setProgressCallback(progress) : nullptr;
}

ISDeviceProgressCallback* SDevice::progressCallback() const {
    return m_impl != nullptr ? m_impl->progressCallback() : nullptr;
}

#define SDEVICE_PARAMETER(setter, getter, field)                                                             \
    bool SDevice::setter(uint32_t value) {                                                                   \
        if (m_impl == nullptr)                                                                               \
            return false;                                                                                    \
        m_impl->field = value;                                                                               \
        return true;                                                                                         \
    }                                                                                                        \
    bool SDevice::getter(uint32_t& value) const {                                                            \
        if (m_impl == nullptr)                                                                               \
            return false;                                                                                    \
        value = m_impl->field;                                                                               \
        return true;                                                                                         \
    }

SDEVICE_PARAMETER(setWriteTimeout, writeTimeout, m_writeTimeout)
SDEVICE_PARAMETER(setReadTimeout, readTimeout, m_readTimeout)
SDEVICE_PARAMETER(setWriteReadDelay, writeReadDelay, m_writeReadDelay)
SDEVICE_PARAMETER(setTotalTimeout, totalTimeout, m_totalTimeout)
SDEVICE_PARAMETER(setRetryDelay, retryDelay, m_retryDelay)
SDEVICE_PARAMETER(setRetryCount, retryCount, m_retryCount)
SDEVICE_PARAMETER(setMaxChunkSize, maxChunkSize, m_maxChunkSize)

#undef SDEVICE_PARAMETER

bool SDevice::setDelayBetweenWriteAndRead(uint32_t ms) {
    return setWriteReadDelay(ms);
}

bool SDevice::setDelayBeforeRetry(uint32_t ms) {
    return setRetryDelay(ms);
}

bool SDevice::delayBetweenWriteAndRead(uint32_t& ms) const {
    return writeReadDelay(ms);
}

} // namespace Common
} // namespace VantrelFramework
