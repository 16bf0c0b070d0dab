#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/winsock/Winsock.h"

TEST(WinsockErrors, ErrnoValuesBecomeWinsockCodes) {
    struct Case {
        int error;
        int code;
    } cases[] = {
        {0, 0},
        {EINPROGRESS, WSAEWOULDBLOCK},
        {EAGAIN, WSAEWOULDBLOCK},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ECONNRESET, WSAECONNRESET},
        {ECONNABORTED, WSAECONNABORTED},
        {EPIPE, WSAESHUTDOWN},
        {ENOTCONN, WSAENOTCONN},
        {ETIMEDOUT, WSAETIMEDOUT},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {EAFNOSUPPORT, WSAEAFNOSUPPORT},
        {EMSGSIZE, WSAEMSGSIZE},
        {EINVAL, WSAEINVAL},
        {EFAULT, WSAEFAULT},
        {EISCONN, WSAEISCONN},
        {ENETUNREACH, WSAENETUNREACH},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENOBUFS, WSAENOBUFS},
        {ENOMEM, WSAENOBUFS},
        {ENOPROTOOPT, WSAENOPROTOOPT},
        {ENOTSOCK, WSAENOTSOCK},
        {EBADF, WSAEBADF},
        {EACCES, WSAEACCES},
        {EINTR, WSAEINTR},
        {ENOENT, WSASYSCALLFAILURE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winsockErrorFromErrno(c.error), c.code) << c.error;
}

TEST(WinsockAddresses, FamilyWordAtTheBoundary) {
    sockaddr_in6 six;
    std::memset(&six, 0, sizeof(six));
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(80);
    six.sin6_scope_id = 4;
    inet_pton(AF_INET6, "fe80::1", &six.sin6_addr);
    uint8_t form[28];
    int length = 0;
    winsockAddressFromNative(reinterpret_cast<sockaddr*>(&six), sizeof(six), form, length);
    ASSERT_EQ(length, 28);
    uint16_t family;
    std::memcpy(&family, form, 2);
    EXPECT_EQ(family, 23);
    EXPECT_EQ(std::memcmp(form + 2, reinterpret_cast<uint8_t*>(&six) + 2, 26), 0);

    sockaddr_storage back;
    socklen_t backLength = 0;
    ASSERT_TRUE(nativeAddressFromWinsock(form, 28, back, backLength));
    EXPECT_EQ(backLength, sizeof(sockaddr_in6));
    EXPECT_EQ(std::memcmp(&back, &six, sizeof(six)), 0);

    sockaddr_in four;
    std::memset(&four, 0, sizeof(four));
    four.sin_family = AF_INET;
    four.sin_port = htons(9400);
    inet_pton(AF_INET, "127.0.0.1", &four.sin_addr);
    winsockAddressFromNative(reinterpret_cast<sockaddr*>(&four), sizeof(four), form, length);
    ASSERT_EQ(length, 16);
    std::memcpy(&family, form, 2);
    EXPECT_EQ(family, 2);
    ASSERT_TRUE(nativeAddressFromWinsock(form, 16, back, backLength));
    EXPECT_EQ(backLength, sizeof(sockaddr_in));
    EXPECT_EQ(std::memcmp(&back, &four, sizeof(four)), 0);

    // Neither form: the native AF_INET6 word, a short IPv6 form, an unknown family.
    uint8_t bad[28] = {};
    bad[0] = AF_INET6;
    EXPECT_FALSE(nativeAddressFromWinsock(bad, 28, back, backLength));
    bad[0] = 23;
    EXPECT_FALSE(nativeAddressFromWinsock(bad, 16, back, backLength));
    bad[0] = 99;
    EXPECT_FALSE(nativeAddressFromWinsock(bad, 28, back, backLength));
    EXPECT_FALSE(nativeAddressFromWinsock(nullptr, 28, back, backLength));
}

TEST(WinsockCalls, PendingBytesAndUnknownFamilies) {
    EXPECT_EQ(Winsock::socket(99, WS_SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    SOCKET a = Winsock::socket(WS_AF_INET, WS_SOCK_DGRAM, WS_IPPROTO_UDP);
    ASSERT_NE(a, INVALID_SOCKET);
    sockaddr_in four;
    std::memset(&four, 0, sizeof(four));
    four.sin_family = AF_INET;
    inet_pton(AF_INET, "127.48.1.1", &four.sin_addr);
    uint8_t form[28];
    int length = 0;
    winsockAddressFromNative(reinterpret_cast<sockaddr*>(&four), sizeof(four), form, length);
    ASSERT_EQ(Winsock::bind(a, form, length), 0);
    length = sizeof(form);
    ASSERT_EQ(Winsock::getsockname(a, form, &length), 0);
    ASSERT_EQ(Winsock::sendto(a, "abcde", 5, 0, form, length), 5);
    ASSERT_EQ(Winsock::waitReady(a, POLLIN, 1000), 1);
    uint32_t pending = 0;
    ASSERT_EQ(ioctlsocket(a, WS_FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 5u);
    char buffer[8];
    uint8_t from[28];
    int fromLength = sizeof(from);
    ASSERT_EQ(Winsock::recvfrom(a, buffer, sizeof(buffer), 0, from, &fromLength), 5);
    EXPECT_EQ(fromLength, 16);
    EXPECT_EQ(std::memcmp(from, form, 16), 0);
    EXPECT_EQ(Winsock::waitReady(a, POLLIN, 0), 0);
    closesocket(a);
    EXPECT_EQ(Winsock::waitReady(a, POLLIN, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(WinsockCalls, OptionsOutsideTheSocketLevel) {
    SOCKET stream = Winsock::socket(WS_AF_INET6, WS_SOCK_STREAM, WS_IPPROTO_TCP);
    SOCKET datagram = Winsock::socket(WS_AF_INET, WS_SOCK_DGRAM, WS_IPPROTO_UDP);
    ASSERT_NE(stream, INVALID_SOCKET);
    ASSERT_NE(datagram, INVALID_SOCKET);
    struct Case {
        const char* name;
        SOCKET socket;
        int level;
        int option;
        bool passes;
    } cases[] = {
        {"TCP_NODELAY", stream, WS_IPPROTO_TCP, WS_TCP_NODELAY, true},
        // Winsock numbers that name other options on this side (10 would switch path MTU
        // discovery, 27 join an anycast group).
        {"IP_MULTICAST_TTL", datagram, 0, 10, false},
        {"IP_TTL", datagram, 0, 4, false},
        {"IPV6_V6ONLY", stream, 41, 27, false},
        {"TCP level, unknown", stream, WS_IPPROTO_TCP, 0x7777, false},
    };
    for (const Case& c : cases) {
        uint32_t on = 1;
        WSASetLastError(0);
        int set = Winsock::setsockopt(c.socket, c.level, c.option, &on, sizeof(on));
        int setError = WSAGetLastError();
        uint32_t value = 0;
        int length = sizeof(value);
        int got = Winsock::getsockopt(c.socket, c.level, c.option, &value, &length);
        if (c.passes) {
            EXPECT_EQ(set, 0) << c.name;
            EXPECT_EQ(got, 0) << c.name;
            EXPECT_NE(value, 0u) << c.name;
        } else {
            EXPECT_EQ(set, SOCKET_ERROR) << c.name;
            EXPECT_EQ(setError, WSAENOPROTOOPT) << c.name;
            EXPECT_EQ(got, SOCKET_ERROR) << c.name;
            EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT) << c.name;
        }
    }
    closesocket(stream);
    closesocket(datagram);
}
