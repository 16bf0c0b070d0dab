#pragma once

// The scanner's side of QORIX at the speed of the socket, so that what a scan row measures is
// the host: one connection, every reply made before it is asked for, one block sent again and
// again (encrypted once, when the host has exchanged keys). It serves one page of `page` bytes
// in blocks of `block`, then answers every Read with EndOfScan.
//
// It takes a request by its header's length byte, so a bare client may send the short forms
// (1B AA 28 01 00 for a Read, 1B AA 29 00 for a ReadImage) and copy the page in two exchanges
// a block: the protocol's bound.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QorixSim {
class DeviceKeyPair;
} // namespace QorixSim

namespace ScanBench {

class FastScanner {
public:
    // Listens on address, port 9400 (the port of the plug-in's TCP descriptions); serves on
    // that processor when cpu is not negative.
    FastScanner(const std::string& address, uint64_t page, uint32_t block, bool secured, int cpu = -1);
    ~FastScanner();
    FastScanner(const FastScanner&) = delete;
    FastScanner& operator=(const FastScanner&) = delete;

    bool listening() const { return m_listener >= 0; }
    // Once the host is done: waits for its connection to end; false when none came, a request
    // was not understood or a reply could not go out.
    bool finish();
    // CPU seconds of the scanner's thread, once finished.
    double cpuSeconds() const { return m_cpuSeconds; }

private:
    void serve();
    bool answer(int fd, const uint8_t* request, uint32_t length);
    bool exchangeKeys(const uint8_t* request, uint32_t length);
    void announce(uint8_t status, uint32_t size);

    int m_listener = -1;
    uint64_t m_blocks;
    uint32_t m_tail; // the last block's size
    bool m_secured;
    int m_cpu;
    std::thread m_thread;
    bool m_ok = true;
    double m_cpuSeconds = 0;

    std::vector<uint8_t> m_plain, m_plainTail; // as made
    std::vector<uint8_t> m_wire, m_wireTail;   // as sent: encrypted once keys are exchanged
    std::vector<uint8_t> m_inquiry, m_keyReply;
    std::array<uint8_t, 255> m_readReply{};
    uint64_t m_announced = 0; // blocks announced so far
    std::unique_ptr<QorixSim::DeviceKeyPair> m_keyPair;
};

} // namespace ScanBench
