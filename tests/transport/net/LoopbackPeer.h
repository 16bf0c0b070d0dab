#pragma once

// Plain POSIX peers on loopback for the socket and port tests: a TCP listener that accepts
// one connection and a UDP socket, each bound to its own address with port 0.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LoopbackPeer {

inline bool toNative(const char* address, uint16_t port, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof(out));
    sockaddr_in* four = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, address, &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    sockaddr_in6* six = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, address, &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

inline uint16_t localPort(int fd) {
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

inline bool readable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

// Owns one descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept
        : m_fd(other.m_fd) {
        other.m_fd = -1;
    }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes with a reset instead of an orderly shutdown.
    void abort() {
        linger option{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        reset();
    }

private:
    int m_fd = -1;
};

class TcpListener {
public:
    explicit TcpListener(const char* address, int backlog = 4) {
        sockaddr_storage native;
        socklen_t length = 0;
        if (!toNative(address, 0, native, length))
            return;
        m_socket = Socket(::socket(native.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        setsockopt(m_socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (bind(m_socket.fd(), reinterpret_cast<sockaddr*>(&native), length) != 0 ||
            listen(m_socket.fd(), backlog) != 0) {
            m_socket.reset();
            return;
        }
        m_port = localPort(m_socket.fd());
    }
    bool valid() const { return m_socket.valid(); }
    uint16_t port() const { return m_port; }
    int fd() const { return m_socket.fd(); }
    // The next connection, or an invalid socket after the time limit.
    Socket accept(int timeoutMs = 5000) {
        if (!readable(m_socket.fd(), timeoutMs))
            return Socket();
        return Socket(::accept4(m_socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    Socket m_socket;
    uint16_t m_port = 0;
};

class UdpPeer {
public:
    explicit UdpPeer(const char* address, uint16_t port = 0) {
        sockaddr_storage native;
        socklen_t length = 0;
        if (!toNative(address, port, native, length))
            return;
        m_socket = Socket(::socket(native.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (bind(m_socket.fd(), reinterpret_cast<sockaddr*>(&native), length) != 0) {
            m_socket.reset();
            return;
        }
        m_port = localPort(m_socket.fd());
    }
    bool valid() const { return m_socket.valid(); }
    uint16_t port() const { return m_port; }
    int fd() const { return m_socket.fd(); }

    // One datagram and its sender's port; empty after the time limit.
    std::vector<uint8_t> receive(uint16_t* fromPort = nullptr, int timeoutMs = 5000) {
        std::vector<uint8_t> data;
        if (!readable(m_socket.fd(), timeoutMs))
            return data;
        uint8_t buffer[65536];
        sockaddr_storage from;
        socklen_t length = sizeof(from);
        ssize_t n =
            recvfrom(m_socket.fd(), buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return data;
        data.assign(buffer, buffer + n);
        if (fromPort != nullptr)
            *fromPort = from.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port)
                                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port);
        return data;
    }
    bool sendTo(const char* address, uint16_t port, const std::vector<uint8_t>& data) {
        sockaddr_storage native;
        socklen_t length = 0;
        if (!toNative(address, port, native, length))
            return false;
        return sendto(m_socket.fd(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&native),
                      length) == static_cast<ssize_t>(data.size());
    }

private:
    Socket m_socket;
    uint16_t m_port = 0;
};

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

} // namespace LoopbackPeer
