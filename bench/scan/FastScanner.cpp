#include "bench/scan/FastScanner.h"

#include "bench/scan/LoopbackSocket.h"
#include "bench/scan/ThreadMeter.h"
#include "tools/qorix-sim/DeviceSecurity.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ScanBench {

namespace {

const uint16_t kPort = 9400;

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
    return ScanBench::sendAll(fd, bytes.data(), bytes.size());
}

// The page's bytes, block after block (all blocks alike).
std::vector<uint8_t> patternBlock(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return bytes;
}

} // namespace

FastScanner::FastScanner(const std::string& address, uint64_t page, uint32_t block, bool secured, int cpu)
    : m_blocks(page > block ? (page + block - 1) / block : 1)
    , m_tail(static_cast<uint32_t>(page - (m_blocks - 1) * block))
    , m_secured(secured)
    , m_cpu(cpu)
    , m_plain(patternBlock(block))
    , m_plainTail(patternBlock(m_tail))
    , m_wire(m_plain)
    , m_wireTail(m_plainTail)
    , m_inquiry(QorixSim::QorixDeviceModel::inquiryResponse(0, secured ? 0x01 : 0x00)) {
    if (secured) {
        m_keyPair.reset(new QorixSim::DeviceKeyPair());
        if (!m_keyPair->valid())
            return;
        m_keyReply = QorixSim::QorixDeviceModel::keyResponse(0, m_keyPair->publicImage(1));
    }
    m_listener = listenOn(address, kPort);
    if (m_listener >= 0)
        m_thread = std::thread([this] { serve(); });
}

FastScanner::~FastScanner() {
    if (m_listener >= 0)
        shutdown(m_listener, SHUT_RDWR); // wakes an accept that no host came to
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

bool FastScanner::finish() {
    // The host is done: a connection it made is served to its end, one it never made is not
    // waited for.
    if (m_listener >= 0)
        shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    return m_ok && m_listener >= 0;
}

void FastScanner::serve() {
    ThreadPlacement placement(m_cpu);
    int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        m_ok = false;
        return;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Room for a whole block, so that it goes out in one send.
    int room =
        static_cast<int>(std::min<uint64_t>(std::max<uint64_t>(4u << 20, 2ull * m_wire.size()), INT_MAX));
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);

    uint8_t request[2 * 259];
    uint32_t have = 0;
    for (;;) {
        ssize_t n = recv(fd, request + have, sizeof request - have, 0);
        if (n <= 0)
            break; // the host is done
        have += static_cast<uint32_t>(n);
        // Every whole request that arrived, in order.
        while (have >= 4 && have >= 4u + request[3]) {
            uint32_t length = 4u + request[3];
            if (request[0] != 0x1B || request[1] != 0xAA || !answer(fd, request, length)) {
                m_ok = false;
                have = 0;
                break;
            }
            have -= length;
            std::memmove(request, request + length, have);
        }
        if (!m_ok)
            break;
    }
    close(fd);
    m_cpuSeconds = threadCpuSeconds();
}

void FastScanner::announce(uint8_t status, uint32_t size) {
    m_readReply.fill(0);
    m_readReply[0] = 0xAA;
    m_readReply[1] = status;
    m_readReply[2] = 252;
    m_readReply[3] = static_cast<uint8_t>(size >> 24);
    m_readReply[4] = static_cast<uint8_t>(size >> 16);
    m_readReply[5] = static_cast<uint8_t>(size >> 8);
    m_readReply[6] = static_cast<uint8_t>(size);
}

bool FastScanner::exchangeKeys(const uint8_t* request, uint32_t length) {
    QorixSim::SessionKey key{};
    if (!m_keyPair || length < 5 + QorixSim::kKeyImageSize ||
        !m_keyPair->sessionKeyFor(request + 5, QorixSim::kKeyImageSize, key))
        return false;
    m_wire = QorixSim::encryptBlock(key, m_plain);
    m_wireTail = QorixSim::encryptBlock(key, m_plainTail);
    return !m_wire.empty() && !m_wireTail.empty();
}

bool FastScanner::answer(int fd, const uint8_t* request, uint32_t length) {
    const bool last = m_announced == m_blocks;
    switch (request[2]) {
    case QorixSim::kInquiry:
        return sendAll(fd, m_inquiry);
    case QorixSim::kExchangePublicKey:
        return m_secured && exchangeKeys(request, length) && sendAll(fd, m_keyReply);
    case QorixSim::kRead:
        if ((length > 4 && request[4] == 1) || m_announced > m_blocks) {
            announce(QorixSim::EndOfScan, 0);
        } else if (last) {
            announce(QorixSim::EndOfFile, 0);
            ++m_announced;
        } else {
            uint32_t size =
                static_cast<uint32_t>(m_announced + 1 == m_blocks ? m_wireTail.size() : m_wire.size());
            announce(m_announced == 0 ? QorixSim::StartNewFile : QorixSim::ContinueData, size);
            ++m_announced;
        }
        return sendAll(fd, m_readReply.data(), m_readReply.size());
    case QorixSim::kReadImage:
        if (m_announced == 0 || m_announced > m_blocks)
            return false;
        return sendAll(fd, m_announced == m_blocks ? m_wireTail : m_wire);
    default:
        return false;
    }
}

} // namespace ScanBench
