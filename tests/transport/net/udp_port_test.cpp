#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "tests/transport/net/LoopbackPeer.h"
#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/device/SDevice.h"
#include "transport/net/NetPortSupport.h"
#include "transport/net/SUDPDevicePort.h"

using namespace VantrelFramework;
using namespace VantrelFramework::Common;
using namespace VantrelFramework::Common::Net;

namespace {

std::vector<std::string> portLines(const SLogCapture& log) {
    std::vector<std::string> lines;
    for (std::string text : log.texts("VF_CMN_NET")) {
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        lines.push_back(text);
    }
    return lines;
}

bool hasLine(const SLogCapture& log, const std::string& line) {
    for (const std::string& text : portLines(log))
        if (text == line)
            return true;
    return false;
}

std::vector<uint8_t> readPort(ISDevicePort& port, uint32_t size, SPortResult expected,
                              uint32_t timeoutMs = 2000) {
    std::vector<uint8_t> buffer(size);
    uint32_t received = 0;
    EXPECT_EQ(port.read(buffer.data(), size, received, timeoutMs), expected);
    buffer.resize(received);
    return buffer;
}

} // namespace

TEST(UdpPort, EchoOverBothFamilies) {
    struct Case {
        const char* peerAddress;
        const char* localText;
    } cases[] = {{"127.47.1.1", "127.0.0.1"}, {"::1", "::1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peerAddress);
        LoopbackPeer::UdpPeer peer(c.peerAddress);
        ASSERT_TRUE(peer.valid());
        SUDPDeviceInfo info(c.peerAddress, peer.port(), 0);
        std::unique_ptr<ISDevicePort, void (*)(ISDevicePort*)> port(info.createUDPPort(),
                                                                    [](ISDevicePort* p) { p->release(); });
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(port->open(), SPortResult::SUCCESS);
        SString text;
        uint16_t localPort = 0;
        ASSERT_TRUE(static_cast<SUDPDevicePort*>(port.get())->getLocalAddress(text, localPort));
        EXPECT_STREQ(text.cString(), c.localText);
        EXPECT_NE(localPort, 0);

        std::vector<uint8_t> request = LoopbackPeer::pattern(12);
        uint32_t written = 0;
        ASSERT_EQ(port->write(request.data(), 12, written, 1000), SPortResult::SUCCESS);
        EXPECT_EQ(written, 12u);
        uint16_t fromPort = 0;
        std::vector<uint8_t> seen = peer.receive(&fromPort);
        EXPECT_EQ(seen, request);
        EXPECT_EQ(fromPort, localPort);
        ASSERT_TRUE(peer.sendTo(c.localText, fromPort, seen));
        EXPECT_EQ(readPort(*port, 64, SPortResult::SUCCESS), request);
    }
}

TEST(UdpPort, ExchangeThroughTheDevice) {
    LoopbackPeer::UdpPeer peer("127.47.2.1");
    ASSERT_TRUE(peer.valid());
    std::thread echo([&] {
        uint16_t fromPort = 0;
        std::vector<uint8_t> request = peer.receive(&fromPort);
        std::vector<uint8_t> reply = LoopbackPeer::pattern(255, request.empty() ? 0 : request[0]);
        peer.sendTo("127.0.0.1", fromPort, reply);
    });
    SUDPDeviceInfo info("127.47.2.1", peer.port(), 0);
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    const uint8_t command[4] = {0x42, 1, 2, 3};
    uint8_t reply[255];
    uint32_t received = 0;
    EXPECT_EQ(device.execute(command, reply, 4, 255, received, true), SDeviceResult::SUCCESS);
    echo.join();
    EXPECT_EQ(received, 255u);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 255), LoopbackPeer::pattern(255, 0x42));
}

TEST(UdpPort, ReadsTakeTheConnectedPeerOnlyAndWholeDatagrams) {
    LoopbackPeer::UdpPeer device("127.47.3.1");
    LoopbackPeer::UdpPeer stranger("127.47.3.2");
    SUDPDeviceInfo info("127.47.3.1", device.port(), 0);
    SUDPDevicePort port(info);
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    SString text;
    uint16_t localPort = 0;
    ASSERT_TRUE(port.getLocalAddress(text, localPort));

    ASSERT_TRUE(stranger.sendTo("127.0.0.1", localPort, {1, 2, 3}));
    readPort(port, 16, SPortResult::TIMEOUT, 50);

    SLogCapture log;
    ASSERT_TRUE(device.sendTo("127.0.0.1", localPort, {0xde, 0xad, 0xbe}));
    std::vector<uint8_t> buffer(8, 0);
    uint32_t received = 0;
    ASSERT_EQ(port.read(buffer.data(), 8, received, 2000), SPortResult::SUCCESS);
    EXPECT_EQ(received, 3u);
    // The read line shows the whole requested size, whatever arrived.
    std::vector<std::string> expected = {"SUDPDevicePort::read buffer: 8 bytes: de ad be 00 00 00 00 00...",
                                         "SUCCESS: SUDPDevicePort::read"};
    EXPECT_EQ(portLines(log), expected);

    // A datagram longer than the read fails the read instead of arriving cut.
    ASSERT_TRUE(device.sendTo("127.0.0.1", localPort, LoopbackPeer::pattern(20)));
    readPort(port, 8, SPortResult::MISUSE);
    EXPECT_TRUE(hasLine(log, "ERROR: SUDPDevicePort::read"));
    ASSERT_TRUE(device.sendTo("127.0.0.1", localPort, LoopbackPeer::pattern(20)));
    EXPECT_EQ(readPort(port, 20, SPortResult::SUCCESS), LoopbackPeer::pattern(20));
}

TEST(UdpPort, BroadcastPortSendsAndReceivesReplies) {
    // Broadcasts may not leave the machine here: they go to the loopback net's broadcast address.
    setUdpBroadcastDestination(NetSDK::SIPAddress::fromIPv4Value(0x7FFFFFFF));
    LoopbackPeer::UdpPeer listener("0.0.0.0");
    LoopbackPeer::UdpPeer responder("127.47.4.1");
    ASSERT_TRUE(listener.valid());
    SUDPDeviceInfo info("255.255.255.255", listener.port(), 0);
    SUDPDevicePort port(info);
    SLogCapture log;
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    SString text;
    uint16_t localPort = 0;
    ASSERT_TRUE(port.getLocalAddress(text, localPort));
    EXPECT_STREQ(text.cString(), "0.0.0.0");

    // Sending to a broadcast address succeeds only with broadcasting switched on.
    const uint8_t hello[3] = {'h', 'i', '!'};
    uint32_t written = 0;
    ASSERT_EQ(port.write(hello, 3, written, 1000), SPortResult::SUCCESS);
    uint16_t fromPort = 0;
    EXPECT_EQ(listener.receive(&fromPort), std::vector<uint8_t>(hello, hello + 3));
    EXPECT_EQ(fromPort, localPort);
    // The reply comes from the device's own address and another port.
    ASSERT_TRUE(responder.sendTo("127.0.0.1", localPort, {7, 8, 9}));
    EXPECT_EQ(readPort(port, 16, SPortResult::SUCCESS), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_TRUE(port.close());
    setUdpBroadcastDestination(NetSDK::SIPAddress::broadcast());
    EXPECT_TRUE(hasLine(log, "SUCCESS: SUDPDevicePort::open"));
}

TEST(UdpPairPort, WritesLeaveOutgoingReadsArriveIncoming) {
    LoopbackPeer::UdpPeer deviceIn("127.47.5.1");  // sends the device's replies
    LoopbackPeer::UdpPeer deviceOut("127.47.5.1"); // takes our writes
    ASSERT_TRUE(deviceIn.valid() && deviceOut.valid());
    SUDPPairDeviceInfo info("127.47.5.1", deviceIn.port(), 0, deviceOut.port(), 0);
    ISDevicePort* raw = info.createUDPPairPort();
    ASSERT_NE(raw, nullptr);
    SUDPPairDevicePort& port = *static_cast<SUDPPairDevicePort*>(raw);
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    EXPECT_TRUE(port.isOpen());
    SString incomingText;
    uint16_t incomingPort = 0;
    ASSERT_TRUE(port.getLocalAddress(incomingText, incomingPort));

    std::vector<uint8_t> request = LoopbackPeer::pattern(9);
    uint32_t written = 0;
    ASSERT_EQ(port.write(request.data(), 9, written, 1000), SPortResult::SUCCESS);
    uint16_t outgoingPort = 0;
    EXPECT_EQ(deviceOut.receive(&outgoingPort), request);
    EXPECT_NE(outgoingPort, incomingPort);
    EXPECT_TRUE(deviceIn.receive(nullptr, 20).empty());

    // Only the device's incoming side reaches the reads.
    ASSERT_TRUE(deviceOut.sendTo("127.0.0.1", incomingPort, {1}));
    readPort(port, 8, SPortResult::TIMEOUT, 50);
    ASSERT_TRUE(deviceIn.sendTo("127.0.0.1", incomingPort, {4, 5, 6}));
    EXPECT_EQ(readPort(port, 8, SPortResult::SUCCESS), (std::vector<uint8_t>{4, 5, 6}));

    SString outgoingText;
    EXPECT_TRUE(port.getLocalIpAddress(outgoingText));
    EXPECT_STREQ(outgoingText.cString(), "127.0.0.1");
    uint8_t four[4];
    EXPECT_TRUE(port.getLocalIpAddress(four));
    uint8_t six[16];
    EXPECT_FALSE(port.getLocalIpAddress(six));
    EXPECT_TRUE(raw->release());
}

TEST(UdpPairPort, BroadcastPairReceivesReplies) {
    setUdpBroadcastDestination(NetSDK::SIPAddress::fromIPv4Value(0x7FFFFFFF));
    LoopbackPeer::UdpPeer listener("0.0.0.0");
    LoopbackPeer::UdpPeer responder("127.47.6.1");
    SUDPPairDeviceInfo info("255.255.255.255", 0, 0, listener.port(), 0);
    SUDPPairDevicePort port(info);
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    SString text;
    uint16_t incomingPort = 0;
    ASSERT_TRUE(port.getLocalAddress(text, incomingPort));
    const uint8_t hello[2] = {1, 2};
    uint32_t written = 0;
    ASSERT_EQ(port.write(hello, 2, written, 1000), SPortResult::SUCCESS);
    EXPECT_EQ(listener.receive(), std::vector<uint8_t>(hello, hello + 2));
    ASSERT_TRUE(responder.sendTo("127.0.0.1", incomingPort, {3}));
    EXPECT_EQ(readPort(port, 4, SPortResult::SUCCESS), std::vector<uint8_t>{3});
    setUdpBroadcastDestination(NetSDK::SIPAddress::broadcast());
}

TEST(UdpPairPort, IncomingBindFailureLeavesNeitherSocket) {
    LoopbackPeer::UdpPeer taken("0.0.0.0");
    ASSERT_TRUE(taken.valid());
    SUDPPairDeviceInfo info("127.47.7.1", 5, taken.port(), 6, 0);
    SUDPPairDevicePort port(info);
    SLogCapture log;
    EXPECT_EQ(port.open(), SPortResult::ACCESS_ERROR);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(portLines(log), std::vector<std::string>{"ERROR: SUDPPairDevicePort::open (incoming bind)"});
    SString text;
    uint16_t localPort = 0;
    EXPECT_FALSE(port.getLocalAddress(text, localPort));
    EXPECT_FALSE(port.getLocalIpAddress(text));
    uint8_t byte = 0;
    uint32_t count = 0;
    EXPECT_EQ(port.write(&byte, 1, count, 10), SPortResult::MISUSE);

    // The single port reports its own bind failure the same way.
    SUDPDeviceInfo single("127.47.7.1", 5, taken.port());
    SUDPDevicePort singlePort(single);
    log.clear();
    EXPECT_EQ(singlePort.open(), SPortResult::ACCESS_ERROR);
    EXPECT_EQ(portLines(log), std::vector<std::string>{"ERROR: SUDPDevicePort::open (bind)"});
}

TEST(UdpPorts, LinesOfClosedPorts) {
    SUDPDeviceInfo singleInfo("", 1, 2);
    SUDPPairDeviceInfo pairInfo("", 1, 2, 3, 4);
    SUDPDevicePort single(singleInfo);
    SUDPPairDevicePort pair(pairInfo);
    struct Case {
        const char* name;
        ISDevicePort* port;
    } cases[] = {{"SUDPDevicePort", &single}, {"SUDPPairDevicePort", &pair}};
    for (const Case& c : cases) {
        SLogCapture log;
        const std::string name = c.name;
        EXPECT_EQ(c.port->open(), SPortResult::MISUSE);
        const uint8_t data[2] = {0x0a, 0x0b};
        uint32_t count = 0;
        EXPECT_EQ(c.port->write(data, 2, count, 10), SPortResult::MISUSE);
        uint8_t buffer[2];
        EXPECT_EQ(c.port->read(buffer, 2, count, 10), SPortResult::MISUSE);
        uint32_t moved = 0;
        EXPECT_EQ(c.port->requestOnEndpointZero(0x80, 6, 0, 0, buffer, 2, moved, 10),
                  SPortResult::NOT_SUPPORTED);
        EXPECT_TRUE(c.port->flush());
        EXPECT_TRUE(c.port->close());
        std::vector<std::string> expected = {
            "ERROR: " + name + "::open (ip address wrong)",
            name + "::write buffer: 2 bytes: 0a 0b...",
            "ERROR: " + name + "::write (port isn't opened)",
            "ERROR: " + name + "::read (port isn't opened)",
            "NOT SUPPORTED: " + name + "::requestOnEndpointZero",
            "SUCCESS: " + name + "::close (already close)",
        };
        EXPECT_EQ(portLines(log), expected) << name;
    }
}

TEST(UdpPorts, OpenTwice) {
    LoopbackPeer::UdpPeer peer("127.47.8.1");
    SUDPDeviceInfo info("127.47.8.1", peer.port(), 0);
    SUDPDevicePort port(info);
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    SLogCapture log;
    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    EXPECT_EQ(portLines(log), std::vector<std::string>{"SUCCESS: SUDPDevicePort::open (already open)"});
    SUDPPairDeviceInfo pairInfo("127.47.8.1", peer.port(), 0, peer.port(), 0);
    SUDPPairDevicePort pair(pairInfo);
    ASSERT_EQ(pair.open(), SPortResult::SUCCESS);
    log.clear();
    ASSERT_EQ(pair.open(), SPortResult::SUCCESS);
    EXPECT_EQ(portLines(log), std::vector<std::string>{"SUCCESS: SUDPPairDevicePort::open (already open)"});
}
