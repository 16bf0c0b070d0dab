#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "platform/winsock/Winsock.h"
#include "tests/transport/net/LoopbackPeer.h"
#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/device/SDevice.h"
#include "transport/net/NetPortSupport.h"
#include "transport/net/STCPDevicePort.h"

using namespace VantrelFramework;
using namespace VantrelFramework::Common;
using namespace VantrelFramework::Common::Net;
using NetSDK::SNetResult;

namespace {

std::vector<std::string> linesOf(const SLogCapture& log, const char* channel) {
    std::vector<std::string> lines;
    for (std::string text : log.texts(channel)) {
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        lines.push_back(text);
    }
    return lines;
}

bool hasLine(const SLogCapture& log, const char* channel, const std::string& line) {
    for (const std::string& text : linesOf(log, channel))
        if (text == line)
            return true;
    return false;
}

// A peer that accepts one connection and runs its part of the conversation on its own thread.
class Peer {
public:
    explicit Peer(const char* address)
        : listener(address) {}
    ~Peer() {
        if (thread.joinable())
            thread.join();
    }
    template <class F>
    void serve(F body) {
        thread = std::thread([this, body] {
            LoopbackPeer::Socket connection = listener.accept();
            if (connection.valid())
                body(connection);
        });
    }
    void join() {
        if (thread.joinable())
            thread.join();
    }
    static std::vector<uint8_t> readExactly(LoopbackPeer::Socket& connection, size_t n) {
        std::vector<uint8_t> bytes(n);
        size_t got = 0;
        while (got < n) {
            if (!LoopbackPeer::readable(connection.fd(), 5000))
                break;
            ssize_t r = ::recv(connection.fd(), bytes.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        bytes.resize(got);
        return bytes;
    }

    LoopbackPeer::TcpListener listener;
    std::thread thread;
};

uint32_t seenConnectWaitMs = 0;
int pendingConnect(int, const sockaddr*, socklen_t) {
    errno = EINPROGRESS;
    return -1;
}
int expiredPoll(pollfd*, nfds_t, int timeoutMs) {
    seenConnectWaitMs = static_cast<uint32_t>(timeoutMs);
    return 0;
}

} // namespace

TEST(TcpPortDevice, FourByteRequestAndTwoHundredFiftyFiveByteReply) {
    SLogCapture log;
    Peer peer("127.45.1.1");
    ASSERT_TRUE(peer.listener.valid());
    const std::vector<uint8_t> reply = LoopbackPeer::pattern(255, 7);
    std::vector<uint8_t> request;
    peer.serve([&](LoopbackPeer::Socket& connection) {
        request = Peer::readExactly(connection, 4);
        // The reply comes in two pieces, so that the engine has to read twice.
        ::send(connection.fd(), reply.data(), 200, MSG_NOSIGNAL);
        usleep(20000);
        ::send(connection.fd(), reply.data() + 200, 55, MSG_NOSIGNAL);
        Peer::readExactly(connection, 1);
    });
    STCPDeviceInfo info("127.45.1.1", peer.listener.port());
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "SUCCESS: STCPDevicePort::open"));
    const uint8_t command[4] = {0x1B, 0x2A, 0x00, 0x10};
    uint8_t answer[255] = {};
    uint32_t received = 0;
    ASSERT_EQ(device.execute(command, answer, 4, 255, received, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 255u);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 255), reply);
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "STCPDevicePort::write buffer: 4 bytes: 1b 2a 00 10"));
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "SUCCESS: STCPDevicePort::write"));
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "SUCCESS: STCPDevicePort::read"));

    std::string text;
    SString local;
    ASSERT_TRUE(device.getLocalIpAddress(local));
    EXPECT_STREQ(local.cString(), "127.0.0.1");
    uint8_t four[4] = {};
    ASSERT_TRUE(device.getLocalIpAddress(four));
    EXPECT_EQ(four[0], 127);
    uint8_t six[16];
    EXPECT_FALSE(device.getLocalIpAddress(six));
    device.close();
    peer.join();
    EXPECT_EQ(request, std::vector<uint8_t>(command, command + 4));
}

TEST(TcpPortDevice, RefusedConnectionIsAccessError) {
    SLogCapture log;
    uint16_t unused = 0;
    {
        LoopbackPeer::TcpListener probe("127.45.2.1");
        unused = probe.port();
    }
    STCPDeviceInfo info("127.45.2.1", unused);
    SDevice device;
    EXPECT_EQ(device.open(info), SDeviceResult::ACCESS_ERROR);
    EXPECT_FALSE(device.isOpen());
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "ERROR: STCPDevicePort::open (connect)"));
    EXPECT_TRUE(hasLine(log, "VF_NET_SDK", "[ERROR] NET SStreamSocket::connect: connect error: 10061"));
}

TEST(TcpPortDevice, PeerThatClosesGivesEndOfFile) {
    SLogCapture log;
    Peer peer("127.45.3.1");
    peer.serve([](LoopbackPeer::Socket& connection) {
        Peer::readExactly(connection, 4);
        connection.reset();
    });
    STCPDeviceInfo info("127.45.3.1", peer.listener.port());
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    const uint8_t command[4] = {1, 2, 3, 4};
    uint8_t answer[16];
    uint32_t received = 0;
    EXPECT_EQ(device.execute(command, answer, 4, 16, received, true), SDeviceResult::UNKNOWN);
    EXPECT_TRUE(hasLine(log, "VF_CMN_DEVICE", "DEVICE READ: port returned EOF, unexpected behavior"));
    peer.join();
}

TEST(TcpPortDevice, ResetBreaksTheDevice) {
    SLogCapture log;
    Peer peer("127.45.4.1");
    peer.serve([](LoopbackPeer::Socket& connection) {
        Peer::readExactly(connection, 4);
        connection.abort();
    });
    STCPDeviceInfo info("127.45.4.1", peer.listener.port());
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    const uint8_t command[4] = {1, 2, 3, 4};
    uint8_t answer[16];
    uint32_t received = 0;
    EXPECT_EQ(device.execute(command, answer, 4, 16, received, true), SDeviceResult::IO_ERROR);
    peer.join();
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "ERROR: STCPDevicePort::read"));
    EXPECT_TRUE(hasLine(log, "VF_NET_SDK", "[ERROR] NET SSocket::receiveData: recv error: 10054"));
    // Broken: the next exchange fails without reaching the port.
    log.clear();
    EXPECT_EQ(device.execute(command, answer, 4, 16, received, true), SDeviceResult::IO_ERROR);
    EXPECT_TRUE(linesOf(log, "VF_CMN_NET").empty());
}

TEST(TcpPort, ResetIsCorruptedAndASendAfterItDoesNotKillTheProcess) {
    Peer peer("127.45.5.1");
    peer.serve([](LoopbackPeer::Socket& connection) {
        Peer::readExactly(connection, 1);
        connection.abort();
    });
    STCPDeviceInfo info("127.45.5.1", peer.listener.port());
    STCPDevicePort port(info);
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    uint8_t byte = 9;
    uint32_t count = 0;
    ASSERT_EQ(port.write(&byte, 1, count, 1000), SPortResult::SUCCESS);
    uint8_t buffer[8];
    EXPECT_EQ(port.read(buffer, sizeof(buffer), count, 2000), SPortResult::CORRUPTED);
    peer.join();
    // Writing into the reset connection must fail, never raise a signal.
    SPortResult result = SPortResult::SUCCESS;
    for (int i = 0; i < 5 && result == SPortResult::SUCCESS; ++i)
        result = port.write(&byte, 1, count, 1000);
    EXPECT_EQ(result, SPortResult::CORRUPTED);
    EXPECT_TRUE(port.close());
}

TEST(TcpPortDevice, ConnectTimeOutThroughTheSeam) {
    SLogCapture log;
    Winsock::ConnectCall previousConnect = Winsock::setConnectCall(&pendingConnect);
    Winsock::PollCall previousPoll = Winsock::setPollCall(&expiredPoll);
    STCPDeviceInfo info("127.45.6.1", 9400);
    SDevice device;
    SDeviceResult result = device.open(info);
    Winsock::setConnectCall(previousConnect);
    Winsock::setPollCall(previousPoll);
    EXPECT_EQ(result, SDeviceResult::TIMEOUT);
    EXPECT_FALSE(device.isOpen());
    // The description's connect limit, which has no setter.
    EXPECT_EQ(seenConnectWaitMs, 60000u);
    EXPECT_TRUE(hasLine(log, "VF_NET_SDK", "[ERROR] NET SStreamSocket::connect: timeout"));
    EXPECT_TRUE(hasLine(log, "VF_CMN_NET", "ERROR: STCPDevicePort::open (connect)"));
}

TEST(TcpPort, LinesOfAClosedPort) {
    SLogCapture log;
    STCPDeviceInfo info("127.45.7.1", 1);
    STCPDevicePort port(info);
    std::vector<uint8_t> three = {0x01, 0xab, 0xff};
    std::vector<uint8_t> many = LoopbackPeer::pattern(300, 0);
    uint32_t count = 5;
    EXPECT_EQ(port.write(three.data(), 3, count, 100), SPortResult::MISUSE);
    EXPECT_EQ(port.write(many.data(), 300, count, 100), SPortResult::MISUSE);
    uint8_t buffer[4];
    EXPECT_EQ(port.read(buffer, 4, count, 100), SPortResult::MISUSE);
    uint32_t moved = 0;
    EXPECT_EQ(port.requestOnEndpointZero(0xC0, 1, 0, 0, buffer, 4, moved, 100), SPortResult::NOT_SUPPORTED);
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(port.flush());
    EXPECT_FALSE(port.isOpen());

    std::string dump300 = "STCPDevicePort::write buffer: 300 bytes:";
    for (size_t i = 0; i < 200; ++i) {
        char piece[4];
        snprintf(piece, sizeof(piece), " %02x", many[i]);
        dump300 += piece;
    }
    dump300 += "...";
    std::vector<std::string> expected = {
        "STCPDevicePort::write buffer: 3 bytes: 01 ab ff",
        "ERROR: STCPDevicePort::write (port isn't opened)",
        dump300,
        "ERROR: STCPDevicePort::write (port isn't opened)",
        "ERROR: STCPDevicePort::read (port isn't opened)",
        "NOT SUPPORTED: STCPDevicePort::requestOnEndpointZero",
        "SUCCESS: STCPDevicePort::close (already close)",
    };
    EXPECT_EQ(linesOf(log, "VF_CMN_NET"), expected);
    SString text;
    uint8_t four[4];
    uint8_t six[16];
    EXPECT_FALSE(port.getLocalIpAddress(text));
    EXPECT_FALSE(port.getLocalIpAddress(four));
    EXPECT_FALSE(port.getLocalIpAddress(six));
}

TEST(TcpPort, OpenTwiceOverIPv6AndRelease) {
    Peer peer("::1");
    ASSERT_TRUE(peer.listener.valid());
    peer.serve([](LoopbackPeer::Socket& connection) { Peer::readExactly(connection, 1); });
    STCPDeviceInfo info("::1", peer.listener.port());
    ISDevicePort* port = info.createPort();
    ASSERT_NE(port, nullptr);
    SLogCapture log;
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    SString text;
    ASSERT_TRUE(port->getLocalIpAddress(text));
    EXPECT_STREQ(text.cString(), "::1");
    uint8_t four[4] = {7, 7, 7, 7};
    EXPECT_FALSE(port->getLocalIpAddress(four));
    uint8_t six[16] = {};
    ASSERT_TRUE(port->getLocalIpAddress(six));
    EXPECT_EQ(six[15], 1);
    EXPECT_TRUE(port->close());
    EXPECT_TRUE(port->release());
    peer.join();
    std::vector<std::string> expected = {
        "SUCCESS: STCPDevicePort::open",
        "SUCCESS: STCPDevicePort::open (already open)",
        // release closes again, and so does the destructor.
        "SUCCESS: STCPDevicePort::close (already close)",
        "SUCCESS: STCPDevicePort::close (already close)",
    };
    EXPECT_EQ(linesOf(log, "VF_CMN_NET"), expected);
}

TEST(TcpPort, HostsThatGiveNoConnection) {
    SLogCapture log;
    STCPDeviceInfo empty("", 9400);
    STCPDevicePort emptyPort(empty);
    EXPECT_EQ(emptyPort.open(), SPortResult::MISUSE);
    EXPECT_EQ(linesOf(log, "VF_CMN_NET"),
              std::vector<std::string>{"ERROR: STCPDevicePort::open (ip address wrong)"});
    // A name that the lookup does not know.
    Winsock::GetAddrInfoCall previous =
        Winsock::setGetAddrInfoCall([](const char*, const char*, const addrinfo*, addrinfo** result) {
            *result = nullptr;
            return EAI_NONAME;
        });
    STCPDeviceInfo named("scanner.unknown", 9400);
    STCPDevicePort namedPort(named);
    SPortResult result = namedPort.open();
    Winsock::setGetAddrInfoCall(previous);
    EXPECT_EQ(result, SPortResult::ACCESS_ERROR);
    EXPECT_FALSE(namedPort.isOpen());
    EXPECT_TRUE(hasLine(log, "VF_NET_SDK", "[ERROR] NET ResolveInternal: getaddrinfo error: 11001"));
}

TEST(NetPortResults, MappingTablesAndAddressCopies) {
    struct Case {
        SNetResult net;
        SPortResult open;
        SPortResult io;
    } cases[] = {
        {SNetResult::SUCCESS, SPortResult::SUCCESS, SPortResult::SUCCESS},
        {SNetResult::UNKNOWN, SPortResult::UNKNOWN, SPortResult::UNKNOWN},
        {SNetResult::MISUSE, SPortResult::MISUSE, SPortResult::MISUSE},
        {SNetResult::NOT_SUPPORTED, SPortResult::NOT_SUPPORTED, SPortResult::NOT_SUPPORTED},
        {SNetResult::ADDRESS_ERROR, SPortResult::ACCESS_ERROR, SPortResult::ACCESS_ERROR},
        {SNetResult::CONNECTION_ERROR, SPortResult::ACCESS_ERROR, SPortResult::CORRUPTED},
        {SNetResult::TIMEOUT, SPortResult::TIMEOUT, SPortResult::TIMEOUT},
        {static_cast<SNetResult>(42), SPortResult::UNKNOWN, SPortResult::UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toPortOpenResult(c.net), c.open) << static_cast<uint32_t>(c.net);
        EXPECT_EQ(toPortIoResult(c.net), c.io) << static_cast<uint32_t>(c.net);
    }
    const uint8_t source[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    uint8_t four[4] = {9, 9, 9, 9};
    EXPECT_FALSE(copyIPv4Address(four, source, 5));
    EXPECT_EQ(four[0], 9);
    EXPECT_TRUE(copyIPv4Address(four, source, 2));
    EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{1, 2, 0, 0}));
    uint8_t six[16];
    std::memset(six, 9, sizeof(six));
    EXPECT_FALSE(copyIPv6Address(six, source, 17));
    EXPECT_EQ(six[0], 9);
    EXPECT_TRUE(copyIPv6Address(six, source, 3));
    EXPECT_EQ(six[2], 3);
    EXPECT_EQ(six[3], 0);
    EXPECT_EQ(six[15], 0);
}
