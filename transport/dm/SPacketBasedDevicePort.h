#pragma once

#include <cstdint>
#include <vector>

#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {

// Reads from an inner port only in whole packets; the part of a packet that a read did not want
// waits for the next read. Every other operation goes straight to the inner port, which this
// class does not own. A packet size of 0 turns the buffering off.
class SPacketBasedDevicePort : public ISDevicePort {
public:
    SPacketBasedDevicePort() = default;
    SPacketBasedDevicePort(const SPacketBasedDevicePort&) = delete;
    SPacketBasedDevicePort& operator=(const SPacketBasedDevicePort&) = delete;

    // Both empty the buffer.
    void setInnerPort(ISDevicePort* inner);
    void setPacketSize(uint32_t packetSize);

    SPortResult open() override;
    bool isOpen() override;
    SPortResult write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) override;
    SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) override;
    bool flush() override;
    SPortResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                      uint16_t wIndex, uint8_t* data, uint16_t length, uint32_t& transferred,
                                      uint32_t timeoutMs) override;
    bool close() override;
    bool getLocalIpAddress(uint8_t (&ipv6)[16]) override;
    bool getLocalIpAddress(uint8_t (&ipv4)[4]) override;
    bool getLocalIpAddress(SString& text) override;

private:
    void emptyBuffer();
    // Hands out what is left of the buffer, at most size bytes.
    void serve(uint8_t* buffer, uint32_t size, uint32_t& received);
    bool bufferUsedUp() const { return m_consumed >= m_buffer.size(); }

    ISDevicePort* m_inner = nullptr;
    std::vector<uint8_t> m_buffer;
    uint32_t m_consumed = 0;
    uint32_t m_packetSize = 0;
};

} // namespace Common
} // namespace VantrelFramework
