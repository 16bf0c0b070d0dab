#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "platform/winsock/Winsock.h"
#include "tests/transport/net/LoopbackPeer.h"
#include "transport/net/SSocket.h"

using namespace VantrelFramework;
using namespace VantrelFramework::NetSDK;

namespace {

SEndpoint endpointOf(const char* address, uint16_t port) {
    SIPAddress ip;
    EXPECT_TRUE(SIPAddress::parse(SString(address), ip)) << address;
    return SEndpoint(ip, port);
}

std::vector<std::string> netLines(const SLogCapture& log) {
    std::vector<std::string> lines;
    for (std::string text : log.texts("VF_NET_SDK")) {
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        lines.push_back(text);
    }
    return lines;
}

// A connect that never completes: the attempt is pending and the wait runs out at once.
uint32_t seenWaitMs = 0;
int pendingConnect(int, const sockaddr*, socklen_t) {
    errno = EINPROGRESS;
    return -1;
}
int expiredPoll(pollfd*, nfds_t, int timeoutMs) {
    seenWaitMs = static_cast<uint32_t>(timeoutMs);
    return 0;
}

} // namespace

TEST(SocketErrors, TranslationTable) {
    struct Case {
        int code;
        SNetResult result;
    } cases[] = {
        {0, SNetResult::SUCCESS},
        {10014, SNetResult::MISUSE},
        {10022, SNetResult::MISUSE},
        {10040, SNetResult::MISUSE},
        {10056, SNetResult::MISUSE},
        {10042, SNetResult::NOT_SUPPORTED},
        {10043, SNetResult::NOT_SUPPORTED},
        {10044, SNetResult::NOT_SUPPORTED},
        {10045, SNetResult::NOT_SUPPORTED},
        {10047, SNetResult::NOT_SUPPORTED},
        {10048, SNetResult::ADDRESS_ERROR},
        {10049, SNetResult::ADDRESS_ERROR},
        {10051, SNetResult::CONNECTION_ERROR},
        {10052, SNetResult::CONNECTION_ERROR},
        {10053, SNetResult::CONNECTION_ERROR},
        {10054, SNetResult::CONNECTION_ERROR},
        {10057, SNetResult::CONNECTION_ERROR},
        {10058, SNetResult::CONNECTION_ERROR},
        {10061, SNetResult::CONNECTION_ERROR},
        {10064, SNetResult::CONNECTION_ERROR},
        {10065, SNetResult::CONNECTION_ERROR},
        {10060, SNetResult::TIMEOUT},
        {10035, SNetResult::UNKNOWN},
        {10050, SNetResult::UNKNOWN},
        {10055, SNetResult::UNKNOWN},
        {10093, SNetResult::UNKNOWN},
        {10046, SNetResult::UNKNOWN},
        {10059, SNetResult::UNKNOWN},
        {-1, SNetResult::UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateSocketError(c.code), c.result) << c.code;
}

TEST(Socket, EmptyObjectIsMisuseWithoutALine) {
    SLogCapture log;
    SStreamSocket stream;
    SServerSocket server;
    SDatagramSocket datagram;
    uint8_t buffer[4] = {1, 2, 3, 4};
    SEndpoint endpoint;
    uint32_t argument = 1;
    int error = 0;
    bool flag = false;
    std::vector<std::pair<const char*, std::function<SNetResult()>>> calls = {
        {"canSend", [&] { return stream.canSend(0); }},
        {"canReceive", [&] { return stream.canReceive(0); }},
        {"getLocalEndpoint", [&] { return stream.getLocalEndpoint(endpoint); }},
        {"getRemoteEndpoint", [&] { return stream.getRemoteEndpoint(endpoint); }},
        {"ioControl", [&] { return stream.ioControl(WS_FIONBIO, argument); }},
        {"setBlocking", [&] { return stream.setBlocking(false); }},
        {"getSocketError", [&] { return stream.getSocketError(error); }},
        {"setReuseAddress", [&] { return stream.setReuseAddress(true); }},
        {"getBroadcast", [&] { return datagram.getBroadcast(flag); }},
        {"listen", [&] { return server.listen(1); }},
        {"accept", [&] { return server.accept(stream); }},
        {"canAccept", [&] { return server.canAccept(0); }},
    };
    for (auto& call : calls)
        EXPECT_EQ(call.second(), SNetResult::MISUSE) << call.first;
    int32_t count = 77;
    EXPECT_EQ(stream.send(buffer, 4, 0, count), SNetResult::MISUSE);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(stream.receive(buffer, 4, 0, count), SNetResult::MISUSE);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(datagram.sendTo(buffer, 4, 0, endpointOf("127.0.0.1", 9), count), SNetResult::MISUSE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(datagram.receiveFrom(buffer, 4, 0, count, nullptr), SNetResult::MISUSE);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.handle(), INVALID_SOCKET);
    EXPECT_TRUE(netLines(log).empty());
    // The switch this platform lacks answers without a socket too.
    EXPECT_EQ(stream.setExtraReuse(true), SNetResult::SUCCESS);
    flag = true;
    EXPECT_EQ(stream.getExtraReuse(flag), SNetResult::SUCCESS);
    EXPECT_FALSE(flag);
}

TEST(Socket, CreateTwiceKeepsTheSocket) {
    SDatagramSocket socket;
    ASSERT_EQ(socket.create(false), SNetResult::SUCCESS);
    SOCKET held = socket.handle();
    EXPECT_EQ(socket.create(true), SNetResult::MISUSE);
    EXPECT_EQ(socket.handle(), held);
    SOCKET detached = socket.detach();
    EXPECT_EQ(detached, held);
    EXPECT_FALSE(socket.isOpen());
    socket.attach(detached);
    EXPECT_TRUE(socket.isOpen());
    socket.close();
    EXPECT_FALSE(socket.isOpen());
}

TEST(Socket, WaitWithoutDataTimesOutAtOnce) {
    SLogCapture log;
    LoopbackPeer::UdpPeer peer("127.44.1.1");
    ASSERT_TRUE(peer.valid());
    SDatagramSocket socket;
    ASSERT_EQ(socket.bind(endpointOf("127.44.1.1", 0), false), SNetResult::SUCCESS);
    EXPECT_EQ(socket.canReceive(0), SNetResult::TIMEOUT);
    EXPECT_EQ(socket.canReceive(20), SNetResult::TIMEOUT);
    int32_t count = 5;
    uint8_t buffer[8];
    EXPECT_EQ(socket.receive(buffer, sizeof(buffer), 0, count), SNetResult::TIMEOUT);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(socket.canSend(0), SNetResult::SUCCESS);
    std::vector<std::string> expected(3, "[ERROR] NET SSocket::canReceive: timeout");
    EXPECT_EQ(netLines(log), expected);
}

TEST(Socket, SendWaitTimesOutWhenTheSeamSaysSo) {
    SLogCapture log;
    SDatagramSocket socket;
    ASSERT_EQ(socket.create(false), SNetResult::SUCCESS);
    Winsock::PollCall previous = Winsock::setPollCall(&expiredPoll);
    int32_t count = 3;
    uint8_t byte = 0;
    SNetResult result = socket.sendTo(&byte, 1, 321, endpointOf("127.44.1.2", 9), count);
    Winsock::setPollCall(previous);
    EXPECT_EQ(result, SNetResult::TIMEOUT);
    EXPECT_EQ(seenWaitMs, 321u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(netLines(log), std::vector<std::string>{"[ERROR] NET SSocket::canSend: timeout"});
}

TEST(StreamSocket, ExchangeAndOrderlyClose) {
    SLogCapture log;
    LoopbackPeer::TcpListener listener("127.44.2.1");
    ASSERT_TRUE(listener.valid());
    SStreamSocket client;
    ASSERT_EQ(client.connect(endpointOf("127.44.2.1", listener.port()), 2000), SNetResult::SUCCESS);
    EXPECT_EQ(netLines(log), std::vector<std::string>{"NET SStreamSocket::connect: connected"});
    LoopbackPeer::Socket server = listener.accept();
    ASSERT_TRUE(server.valid());

    // Connected sockets are blocking again.
    int flags = fcntl(client.handle(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);

    const uint8_t request[4] = {1, 2, 3, 4};
    int32_t count = 0;
    ASSERT_EQ(client.send(request, 4, 1000, count), SNetResult::SUCCESS);
    EXPECT_EQ(count, 4);
    uint8_t seen[4] = {};
    ASSERT_EQ(::recv(server.fd(), seen, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::vector<uint8_t>(seen, seen + 4), std::vector<uint8_t>(request, request + 4));

    ASSERT_EQ(::send(server.fd(), "xyz", 3, 0), 3);
    uint8_t reply[16];
    ASSERT_EQ(client.receive(reply, sizeof(reply), 1000, count), SNetResult::SUCCESS);
    EXPECT_EQ(count, 3);

    SEndpoint local, remote;
    ASSERT_EQ(client.getLocalEndpoint(local), SNetResult::SUCCESS);
    ASSERT_EQ(client.getRemoteEndpoint(remote), SNetResult::SUCCESS);
    EXPECT_TRUE(local.address().isLoopback());
    EXPECT_FALSE(local.isIPv6());
    EXPECT_EQ(remote, endpointOf("127.44.2.1", listener.port()));

    server.reset();
    count = 9;
    EXPECT_EQ(client.receive(reply, sizeof(reply), 1000, count), SNetResult::SUCCESS);
    EXPECT_EQ(count, 0);
}

TEST(StreamSocket, RefusedConnectionLeavesTheObjectEmpty) {
    SLogCapture log;
    uint16_t unused = 0;
    {
        LoopbackPeer::TcpListener probe("127.44.3.1");
        unused = probe.port();
    }
    SStreamSocket client;
    EXPECT_EQ(client.connect(endpointOf("127.44.3.1", unused), 2000), SNetResult::CONNECTION_ERROR);
    EXPECT_FALSE(client.isOpen());
    EXPECT_EQ(netLines(log),
              std::vector<std::string>{"[ERROR] NET SStreamSocket::connect: connect error: 10061"});

    // The plain blocking form says the same in its own words.
    log.clear();
    SStreamSocket blocking;
    EXPECT_EQ(blocking.connectSocket(endpointOf("127.44.3.1", unused)), SNetResult::CONNECTION_ERROR);
    EXPECT_FALSE(blocking.isOpen());
    EXPECT_EQ(netLines(log),
              std::vector<std::string>{"[ERROR] NET SSocket::connectSocket: connect error: 10061"});
}

TEST(StreamSocket, ConnectTimeOutThroughTheSeam) {
    SLogCapture log;
    Winsock::ConnectCall previousConnect = Winsock::setConnectCall(&pendingConnect);
    Winsock::PollCall previousPoll = Winsock::setPollCall(&expiredPoll);
    SStreamSocket client;
    SNetResult result = client.connect(endpointOf("127.44.4.1", 9), 1500);
    Winsock::setConnectCall(previousConnect);
    Winsock::setPollCall(previousPoll);
    EXPECT_EQ(result, SNetResult::TIMEOUT);
    EXPECT_EQ(seenWaitMs, 1500u);
    EXPECT_FALSE(client.isOpen());
    EXPECT_EQ(netLines(log), std::vector<std::string>{"[ERROR] NET SStreamSocket::connect: timeout"});
}

TEST(StreamSocket, FamilyComesFromTheEndpointOnlyWhenEmpty) {
    LoopbackPeer::TcpListener listener("::1");
    ASSERT_TRUE(listener.valid());
    SStreamSocket six;
    ASSERT_EQ(six.connect(endpointOf("::1", listener.port()), 2000), SNetResult::SUCCESS);
    SEndpoint local;
    ASSERT_EQ(six.getLocalEndpoint(local), SNetResult::SUCCESS);
    EXPECT_TRUE(local.isIPv6());
    EXPECT_EQ(local.rawFamily(), 23);

    // An IPv4 socket already held is used as it is, whatever the endpoint's family.
    SLogCapture log;
    SStreamSocket four;
    ASSERT_EQ(four.create(false), SNetResult::SUCCESS);
    EXPECT_NE(four.connect(endpointOf("::1", listener.port()), 2000), SNetResult::SUCCESS);
    EXPECT_FALSE(four.isOpen());
    EXPECT_TRUE(log.contains("VF_NET_SDK", "[ERROR] NET SStreamSocket::connect: connect error: "));
}

TEST(StreamSocket, SendAfterResetFailsWithoutASignal) {
    LoopbackPeer::TcpListener listener("127.44.5.1");
    SStreamSocket client;
    ASSERT_EQ(client.connect(endpointOf("127.44.5.1", listener.port()), 2000), SNetResult::SUCCESS);
    LoopbackPeer::Socket server = listener.accept();
    ASSERT_TRUE(server.valid());
    server.abort();
    SLogCapture log;
    uint8_t data[64] = {};
    SNetResult result = SNetResult::SUCCESS;
    int32_t count = 0;
    for (int i = 0; i < 10 && result == SNetResult::SUCCESS; ++i)
        result = client.send(data, sizeof(data), 1000, count);
    EXPECT_EQ(result, SNetResult::CONNECTION_ERROR);
    EXPECT_TRUE(log.contains("VF_NET_SDK", "[ERROR] NET SSocket::sendData: send error: 1005"));
}

TEST(StreamSocket, SendNeverBlocksPastItsLimit) {
    LoopbackPeer::TcpListener listener("127.44.5.2");
    SStreamSocket client;
    ASSERT_EQ(client.connect(endpointOf("127.44.5.2", listener.port()), 2000), SNetResult::SUCCESS);
    LoopbackPeer::Socket server = listener.accept();
    ASSERT_TRUE(server.valid());
    // The peer reads nothing: once the buffers are full a send times out instead of hanging.
    std::vector<uint8_t> block(1 << 20, 0x5A);
    SNetResult result = SNetResult::SUCCESS;
    int32_t count = 0;
    for (int i = 0; i < 200 && result == SNetResult::SUCCESS; ++i) {
        result = client.send(block.data(), static_cast<int32_t>(block.size()), 50, count);
        if (result == SNetResult::SUCCESS) {
            EXPECT_GT(count, 0);
            EXPECT_LE(count, static_cast<int32_t>(block.size()));
        }
    }
    EXPECT_EQ(result, SNetResult::TIMEOUT);
}

TEST(Socket, BindFailures) {
    LoopbackPeer::UdpPeer taken("127.44.6.1");
    ASSERT_TRUE(taken.valid());
    SLogCapture log;
    SDatagramSocket fresh;
    EXPECT_EQ(fresh.bind(endpointOf("127.44.6.1", taken.port()), false), SNetResult::ADDRESS_ERROR);
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_EQ(netLines(log), std::vector<std::string>{"[ERROR] NET SSocket::bindSocket: bind error: 10048"});

    SDatagramSocket open;
    ASSERT_EQ(open.create(false), SNetResult::SUCCESS);
    EXPECT_EQ(open.bind(endpointOf("127.44.6.1", taken.port()), true), SNetResult::ADDRESS_ERROR);
    EXPECT_TRUE(open.isOpen());
    bool reuse = false;
    ASSERT_EQ(open.getReuseAddress(reuse), SNetResult::SUCCESS);
    EXPECT_TRUE(reuse);
    ASSERT_EQ(open.setReuseAddress(false), SNetResult::SUCCESS);
    ASSERT_EQ(open.getReuseAddress(reuse), SNetResult::SUCCESS);
    EXPECT_FALSE(reuse);
    bool extra = true;
    EXPECT_EQ(open.getExtraReuse(extra), SNetResult::SUCCESS);
    EXPECT_FALSE(extra);

    // An IPv6 endpoint on an IPv4 socket: the platform's own code, translated.
    log.clear();
    EXPECT_EQ(open.bind(endpointOf("::1", 0), false), SNetResult::NOT_SUPPORTED);
    EXPECT_EQ(netLines(log), std::vector<std::string>{"[ERROR] NET SSocket::bindSocket: bind error: 10047"});
}

TEST(Socket, OptionsAndIoControl) {
    SDatagramSocket socket;
    ASSERT_EQ(socket.create(false), SNetResult::SUCCESS);
    bool on = true;
    ASSERT_EQ(socket.getBroadcast(on), SNetResult::SUCCESS);
    EXPECT_FALSE(on);
    ASSERT_EQ(socket.setBroadcast(true), SNetResult::SUCCESS);
    ASSERT_EQ(socket.getBroadcast(on), SNetResult::SUCCESS);
    EXPECT_TRUE(on);
    int error = -1;
    ASSERT_EQ(socket.getSocketError(error), SNetResult::SUCCESS);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(socket.setBlocking(false), SNetResult::SUCCESS);
    EXPECT_NE(fcntl(socket.handle(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(socket.setBlocking(true), SNetResult::SUCCESS);
    EXPECT_EQ(fcntl(socket.handle(), F_GETFL) & O_NONBLOCK, 0);

    SLogCapture log;
    uint32_t value = 0;
    EXPECT_EQ(socket.getSockOpt(WS_SOL_SOCKET, 0x7777, value), SNetResult::NOT_SUPPORTED);
    EXPECT_EQ(socket.setSockOpt(WS_SOL_SOCKET, 0x7777, 1), SNetResult::NOT_SUPPORTED);
    uint32_t argument = 0;
    EXPECT_EQ(socket.ioControl(0x12345678, argument), SNetResult::MISUSE);
    std::vector<std::string> expected = {"[ERROR] NET SSocket::getSockOptRaw: getsockopt error: 10042",
                                         "[ERROR] NET SSocket::setSockOptRaw: setsockopt error: 10042",
                                         "[ERROR] NET SSocket::ioControl: ioctl error: 10022"};
    EXPECT_EQ(netLines(log), expected);
}

TEST(ServerSocket, AcceptGivesThePeer) {
    SServerSocket server;
    ASSERT_EQ(server.bind(endpointOf("127.44.7.1", 0), true), SNetResult::SUCCESS);
    ASSERT_EQ(server.listen(2), SNetResult::SUCCESS);
    SEndpoint local;
    ASSERT_EQ(server.getLocalEndpoint(local), SNetResult::SUCCESS);
    EXPECT_EQ(server.canAccept(0), SNetResult::TIMEOUT);

    SStreamSocket client;
    ASSERT_EQ(client.connect(local, 2000), SNetResult::SUCCESS);
    ASSERT_EQ(server.canAccept(2000), SNetResult::SUCCESS);
    SStreamSocket accepted;
    SEndpoint peer;
    ASSERT_EQ(server.accept(accepted, peer), SNetResult::SUCCESS);
    EXPECT_TRUE(accepted.isOpen());
    SEndpoint clientLocal;
    ASSERT_EQ(client.getLocalEndpoint(clientLocal), SNetResult::SUCCESS);
    EXPECT_EQ(peer, clientLocal);
}

TEST(DatagramSocket, SendToReceiveFromAndOversizedDatagrams) {
    LoopbackPeer::UdpPeer peer("127.44.8.1");
    ASSERT_TRUE(peer.valid());
    SDatagramSocket socket;
    ASSERT_EQ(socket.bind(endpointOf("127.44.8.2", 0), false), SNetResult::SUCCESS);
    SEndpoint local;
    ASSERT_EQ(socket.getLocalEndpoint(local), SNetResult::SUCCESS);

    const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
    int32_t count = 0;
    ASSERT_EQ(socket.sendTo(hello, 5, 1000, endpointOf("127.44.8.1", peer.port()), count),
              SNetResult::SUCCESS);
    EXPECT_EQ(count, 5);
    uint16_t fromPort = 0;
    EXPECT_EQ(peer.receive(&fromPort), std::vector<uint8_t>(hello, hello + 5));
    EXPECT_EQ(fromPort, local.port());

    ASSERT_TRUE(peer.sendTo("127.44.8.2", local.port(), LoopbackPeer::pattern(40)));
    uint8_t buffer[64];
    SEndpoint from;
    ASSERT_EQ(socket.receiveFrom(buffer, sizeof(buffer), 1000, count, &from), SNetResult::SUCCESS);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(from, endpointOf("127.44.8.1", peer.port()));

    // A datagram longer than the buffer fails the receive instead of arriving cut.
    SLogCapture log;
    ASSERT_TRUE(peer.sendTo("127.44.8.2", local.port(), LoopbackPeer::pattern(100)));
    EXPECT_EQ(socket.receiveFrom(buffer, sizeof(buffer), 1000, count, nullptr), SNetResult::MISUSE);
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(peer.sendTo("127.44.8.2", local.port(), LoopbackPeer::pattern(100)));
    EXPECT_EQ(socket.receive(buffer, sizeof(buffer), 1000, count), SNetResult::MISUSE);
    std::vector<std::string> expected = {"[ERROR] NET SDatagramSocket::receiveFrom: recvfrom error: 10040",
                                         "[ERROR] NET SSocket::receiveData: recv error: 10040"};
    EXPECT_EQ(netLines(log), expected);
    // The next datagram is whole again.
    ASSERT_TRUE(peer.sendTo("127.44.8.2", local.port(), LoopbackPeer::pattern(64)));
    ASSERT_EQ(socket.receive(buffer, sizeof(buffer), 1000, count), SNetResult::SUCCESS);
    EXPECT_EQ(count, 64);
}
