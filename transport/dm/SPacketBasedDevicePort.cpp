#include "transport/dm/SPacketBasedDevicePort.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace VantrelFramework {
namespace Common {

void SPacketBasedDevicePort::emptyBuffer() {
    m_buffer.clear();
    m_consumed = 0;
}

void SPacketBasedDevicePort::setInnerPort(ISDevicePort* inner) {
    emptyBuffer();
    m_inner = inner;
}

void SPacketBasedDevicePort::setPacketSize(uint32_t packetSize) {
    emptyBuffer();
    m_packetSize = packetSize;
}

SPortResult SPacketBasedDevicePort::open() {
    if (m_inner == nullptr)
        return SPortResult::MISUSE;
    return m_inner->open();
}

bool SPacketBasedDevicePort::isOpen() {
    return m_inner != nullptr && m_inner->isOpen();
}

SPortResult SPacketBasedDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                          uint32_t timeoutMs) {
    if (m_inner == nullptr)
        return SPortResult::MISUSE;
    return m_inner->write(data, length, written, timeoutMs);
}

SPortResult SPacketBasedDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received,
                                         uint32_t timeoutMs) {
    if (m_inner == nullptr)
        return SPortResult::MISUSE;
    if (m_packetSize == 0)
        return m_inner->read(buffer, size, received, timeoutMs);

    if (bufferUsedUp()) {
        uint32_t packets = size / m_packetSize;
        if (packets >= 1 || size == 0)
            return m_inner->read(buffer, packets * m_packetSize, received, timeoutMs);

        try {
            m_buffer.assign(m_packetSize, 0);
        } catch (const std::bad_alloc&) {
            received = 0;
            emptyBuffer();
            return SPortResult::UNKNOWN;
        }
        m_consumed = 0;
        SPortResult result = m_inner->read(m_buffer.data(), m_packetSize, received, timeoutMs);
        // Bytes that came before a time-out are served like any others, with the time-out.
        bool timedOut = isTimeout(result);
        if (result != SPortResult::SUCCESS && !timedOut) {
            received = 0;
            emptyBuffer();
            return result;
        }
        if (received > m_packetSize) {
            // A count past the packet would serve bytes that never arrived.
            received = 0;
            emptyBuffer();
            return SPortResult::UNKNOWN;
        }
        m_buffer.resize(received);
        serve(buffer, size, received);
        return result;
    }

    serve(buffer, size, received);
    return SPortResult::SUCCESS;
}

void SPacketBasedDevicePort::serve(uint8_t* buffer, uint32_t size, uint32_t& received) {
    uint32_t count = std::min(static_cast<uint32_t>(m_buffer.size()) - m_consumed, size);
    if (count > 0)
        std::memcpy(buffer, m_buffer.data() + m_consumed, count);
    received = count;
    m_consumed += count;
}

bool SPacketBasedDevicePort::flush() {
    bool flushed = m_inner != nullptr && m_inner->flush();
    emptyBuffer();
    return flushed;
}

SPortResult SPacketBasedDevicePort::requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest,
                                                          uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                                          uint16_t length, uint32_t& transferred,
                                                          uint32_t timeoutMs) {
    if (m_inner == nullptr)
        return SPortResult::MISUSE;
    return m_inner->requestOnEndpointZero(bmRequestType, bRequest, wValue, wIndex, data, length, transferred,
                                          timeoutMs);
}

bool SPacketBasedDevicePort::close() {
    if (m_inner == nullptr)
        return false;
    emptyBuffer();
    return m_inner->close();
}

bool SPacketBasedDevicePort::getLocalIpAddress(uint8_t (&ipv6)[16]) {
    return m_inner != nullptr && m_inner->getLocalIpAddress(ipv6);
}

bool SPacketBasedDevicePort::getLocalIpAddress(uint8_t (&ipv4)[4]) {
    return m_inner != nullptr && m_inner->getLocalIpAddress(ipv4);
}

bool SPacketBasedDevicePort::getLocalIpAddress(SString& text) {
    return m_inner != nullptr && m_inner->getLocalIpAddress(text);
}

} // namespace Common
} // namespace VantrelFramework
