#include "transport/net/SSocket.h"

#include <cstring>

#include "platform/winsock/Winsock.h"
#include "transport/net/NetLog.h"

namespace VantrelFramework {
namespace NetSDK {

namespace {

// Logs the operation's message with the code just left by the failing call, and translates it.
SNetResult reportError(const char* format) {
    int code = lastSocketError();
    logPrint(netLogger(), format, static_cast<int32_t>(code));
    return translateSocketError(code);
}

SNetResult endpointFrom(const uint8_t* raw, int length, SEndpoint& endpoint) {
    if (length <= 0 || !SEndpoint::fromRaw(raw, static_cast<uint32_t>(length), endpoint))
        return SNetResult::ADDRESS_ERROR;
    return SNetResult::SUCCESS;
}

} // namespace

SNetResult translateSocketError(int code) {
    switch (code) {
    case 0:
        return SNetResult::SUCCESS;
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAEMSGSIZE:
    case WSAEISCONN:
        return SNetResult::MISUSE;
    case WSAENOPROTOOPT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT:
    case WSAEOPNOTSUPP:
    case WSAEAFNOSUPPORT:
        return SNetResult::NOT_SUPPORTED;
    case WSAEADDRINUSE:
    case WSAEADDRNOTAVAIL:
        return SNetResult::ADDRESS_ERROR;
    case WSAENETUNREACH:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAECONNREFUSED:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
        return SNetResult::CONNECTION_ERROR;
    case WSAETIMEDOUT:
        return SNetResult::TIMEOUT;
    default:
        return SNetResult::UNKNOWN;
    }
}

int lastSocketError() {
    return WSAGetLastError();
}

void closeSocket(SOCKET socket) {
    ::closesocket(socket);
}

SNetResult SSocket::create(bool ipv6) {
    if (isOpen())
        return SNetResult::MISUSE;
    return createKind(ipv6);
}

SNetResult SSocket::createSocket(bool ipv6, int type, int protocol) {
    SOCKET socket = Winsock::socket(ipv6 ? WS_AF_INET6 : WS_AF_INET, type, protocol);
    if (socket == INVALID_SOCKET)
        return reportError("[ERROR] NET SSocket::createSocket: socket creation error: %d");
    m_socket.reset(socket);
    return SNetResult::SUCCESS;
}

SNetResult SSocket::connectSocket(const SEndpoint& endpoint) {
    if (!isOpen()) {
        SNetResult created = create(endpoint.isIPv6());
        if (created != SNetResult::SUCCESS)
            return created;
    }
    if (Winsock::connect(handle(), endpoint.raw(), static_cast<int>(endpoint.length())) == SOCKET_ERROR) {
        int code = lastSocketError();
        close();
        logPrint(netLogger(), "[ERROR] NET SSocket::connectSocket: connect error: %d",
                 static_cast<int32_t>(code));
        return translateSocketError(code);
    }
    return SNetResult::SUCCESS;
}

SNetResult SSocket::bindSocket(const SEndpoint& endpoint, bool reuseAddress) {
    bool wasOpen = isOpen();
    if (!wasOpen) {
        SNetResult created = create(endpoint.isIPv6());
        if (created != SNetResult::SUCCESS)
            return created;
    }
    if (reuseAddress) {
        SNetResult result = setReuseAddress(true);
        if (result == SNetResult::SUCCESS)
            result = setExtraReuse(true);
        if (result != SNetResult::SUCCESS) {
            if (!wasOpen)
                close();
            return result;
        }
    }
    if (Winsock::bind(handle(), endpoint.raw(), static_cast<int>(endpoint.length())) == SOCKET_ERROR) {
        int code = lastSocketError();
        if (!wasOpen)
            close();
        logPrint(netLogger(), "[ERROR] NET SSocket::bindSocket: bind error: %d", static_cast<int32_t>(code));
        return translateSocketError(code);
    }
    return SNetResult::SUCCESS;
}

SNetResult SSocket::canSend(uint32_t timeoutMs) {
    if (!isOpen())
        return SNetResult::MISUSE;
    int ready = Winsock::waitReady(handle(), POLLOUT, timeoutMs);
    if (ready == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::canSend: select error: %d");
    if (ready == 0) {
        logPrint(netLogger(), "[ERROR] NET SSocket::canSend: timeout");
        return SNetResult::TIMEOUT;
    }
    return SNetResult::SUCCESS;
}

SNetResult SSocket::canReceive(uint32_t timeoutMs) {
    if (!isOpen())
        return SNetResult::MISUSE;
    int ready = Winsock::waitReady(handle(), POLLIN, timeoutMs);
    if (ready == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::canReceive: select error: %d");
    if (ready == 0) {
        logPrint(netLogger(), "[ERROR] NET SSocket::canReceive: timeout");
        return SNetResult::TIMEOUT;
    }
    return SNetResult::SUCCESS;
}

SNetResult SSocket::sendData(const uint8_t* data, int32_t length, uint32_t timeoutMs, int32_t& sent) {
    sent = 0;
    SNetResult ready = canSend(timeoutMs);
    if (ready != SNetResult::SUCCESS)
        return ready;
    int count = Winsock::send(handle(), data, length, 0);
    if (count == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::sendData: send error: %d");
    sent = count;
    return SNetResult::SUCCESS;
}

SNetResult SSocket::receiveData(uint8_t* buffer, int32_t size, uint32_t timeoutMs, int32_t& received) {
    received = 0;
    SNetResult ready = canReceive(timeoutMs);
    if (ready != SNetResult::SUCCESS)
        return ready;
    int count = Winsock::recv(handle(), buffer, size, 0);
    if (count == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::receiveData: recv error: %d");
    received = count;
    return SNetResult::SUCCESS;
}

SNetResult SSocket::getLocalEndpoint(SEndpoint& endpoint) {
    if (!isOpen())
        return SNetResult::MISUSE;
    uint8_t raw[SEndpoint::kRawSize];
    int length = sizeof(raw);
    if (Winsock::getsockname(handle(), raw, &length) == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::getLocalEndpoint: getsockname error: %d");
    return endpointFrom(raw, length, endpoint);
}

SNetResult SSocket::getRemoteEndpoint(SEndpoint& endpoint) {
    if (!isOpen())
        return SNetResult::MISUSE;
    uint8_t raw[SEndpoint::kRawSize];
    int length = sizeof(raw);
    if (Winsock::getpeername(handle(), raw, &length) == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::getRemoteEndpoint: getpeername error: %d");
    return endpointFrom(raw, length, endpoint);
}

SNetResult SSocket::ioControl(uint32_t command, uint32_t& argument) {
    if (!isOpen())
        return SNetResult::MISUSE;
    if (::ioctlsocket(handle(), command, &argument) == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::ioControl: ioctl error: %d");
    return SNetResult::SUCCESS;
}

SNetResult SSocket::setSockOptRaw(int level, int option, const void* value, int length) {
    if (!isOpen())
        return SNetResult::MISUSE;
    if (Winsock::setsockopt(handle(), level, option, value, length) == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::setSockOptRaw: setsockopt error: %d");
    return SNetResult::SUCCESS;
}

SNetResult SSocket::getSockOptRaw(int level, int option, void* value, int& length) {
    if (!isOpen())
        return SNetResult::MISUSE;
    if (Winsock::getsockopt(handle(), level, option, value, &length) == SOCKET_ERROR)
        return reportError("[ERROR] NET SSocket::getSockOptRaw: getsockopt error: %d");
    return SNetResult::SUCCESS;
}

SNetResult SSocket::setSockOpt(int level, int option, uint32_t value) {
    return setSockOptRaw(level, option, &value, sizeof(value));
}

SNetResult SSocket::getSockOpt(int level, int option, uint32_t& value) {
    int length = sizeof(value);
    value = 0;
    return getSockOptRaw(level, option, &value, length);
}

SNetResult SSocket::setBlocking(bool blocking) {
    uint32_t nonBlocking = blocking ? 0 : 1;
    return ioControl(WS_FIONBIO, nonBlocking);
}

SNetResult SSocket::getSocketError(int& error) {
    uint32_t value = 0;
    SNetResult result = getSockOpt(WS_SOL_SOCKET, WS_SO_ERROR, value);
    if (result == SNetResult::SUCCESS)
        error = static_cast<int>(value);
    return result;
}

SNetResult SSocket::setReuseAddress(bool on) {
    return setSockOpt(WS_SOL_SOCKET, WS_SO_REUSEADDR, on ? 1u : 0u);
}

SNetResult SSocket::getReuseAddress(bool& on) {
    uint32_t value = 0;
    SNetResult result = getSockOpt(WS_SOL_SOCKET, WS_SO_REUSEADDR, value);
    if (result == SNetResult::SUCCESS)
        on = value != 0;
    return result;
}

SNetResult SSocket::setExtraReuse(bool) {
    return SNetResult::SUCCESS;
}

SNetResult SSocket::getExtraReuse(bool& on) {
    on = false;
    return SNetResult::SUCCESS;
}

SNetResult SStreamSocket::createKind(bool ipv6) {
    return createSocket(ipv6, WS_SOCK_STREAM, WS_IPPROTO_TCP);
}

SNetResult SStreamSocket::connect(const SEndpoint& endpoint, uint32_t timeoutMs) {
    if (!isOpen()) {
        SNetResult created = create(endpoint.isIPv6());
        if (created != SNetResult::SUCCESS)
            return created;
    }
    SNetResult result = setBlocking(false);
    if (result != SNetResult::SUCCESS) {
        close();
        return result;
    }
    if (Winsock::connect(handle(), endpoint.raw(), static_cast<int>(endpoint.length())) == SOCKET_ERROR) {
        int code = lastSocketError();
        if (code != WSAEWOULDBLOCK) {
            close();
            logPrint(netLogger(), "[ERROR] NET SStreamSocket::connect: connect error: %d",
                     static_cast<int32_t>(code));
            return translateSocketError(code);
        }
        // Completion shows as writable (connected) or as an error condition (failed).
        int ready = Winsock::waitReady(handle(), POLLOUT, timeoutMs);
        if (ready == SOCKET_ERROR) {
            code = lastSocketError();
            close();
            logPrint(netLogger(), "[ERROR] NET SStreamSocket::connect: select error: %d",
                     static_cast<int32_t>(code));
            return translateSocketError(code);
        }
        if (ready == 0) {
            close();
            logPrint(netLogger(), "[ERROR] NET SStreamSocket::connect: timeout");
            return SNetResult::TIMEOUT;
        }
        int socketError = 0;
        result = getSocketError(socketError);
        if (result != SNetResult::SUCCESS) {
            close();
            return result;
        }
        if (socketError != 0) {
            close();
            logPrint(netLogger(), "[ERROR] NET SStreamSocket::connect: connect error: %d",
                     static_cast<int32_t>(socketError));
            return translateSocketError(socketError);
        }
    }
    result = setBlocking(true);
    if (result != SNetResult::SUCCESS) {
        close();
        return result;
    }
    logPrint(netLogger(), "NET SStreamSocket::connect: connected");
    return SNetResult::SUCCESS;
}

SNetResult SServerSocket::createKind(bool ipv6) {
    return createSocket(ipv6, WS_SOCK_STREAM, WS_IPPROTO_TCP);
}

SNetResult SServerSocket::listen(int backlog) {
    if (!isOpen())
        return SNetResult::MISUSE;
    if (Winsock::listen(handle(), backlog) == SOCKET_ERROR)
        return reportError("[ERROR] NET SServerSocket::listen: listen error: %d");
    return SNetResult::SUCCESS;
}

SNetResult SServerSocket::accept(SSocket& client, SEndpoint& peer) {
    if (!isOpen())
        return SNetResult::MISUSE;
    uint8_t raw[SEndpoint::kRawSize];
    int length = sizeof(raw);
    SOCKET socket = Winsock::accept(handle(), raw, &length);
    if (socket == INVALID_SOCKET)
        return reportError("[ERROR] NET SServerSocket::accept: accept error: %d");
    if (endpointFrom(raw, length, peer) != SNetResult::SUCCESS) {
        closeSocket(socket);
        return SNetResult::ADDRESS_ERROR;
    }
    client.attach(socket);
    return SNetResult::SUCCESS;
}

SNetResult SServerSocket::accept(SSocket& client) {
    SEndpoint scratch;
    return accept(client, scratch);
}

SNetResult SDatagramSocket::createKind(bool ipv6) {
    return createSocket(ipv6, WS_SOCK_DGRAM, WS_IPPROTO_UDP);
}

SNetResult SDatagramSocket::sendTo(const uint8_t* data, int32_t length, uint32_t timeoutMs,
                                   const SEndpoint& to, int32_t& sent) {
    sent = 0;
    SNetResult ready = canSend(timeoutMs);
    if (ready != SNetResult::SUCCESS)
        return ready;
    int count = Winsock::sendto(handle(), data, length, 0, to.raw(), static_cast<int>(to.length()));
    if (count == SOCKET_ERROR)
        return reportError("[ERROR] NET SDatagramSocket::sendTo: sendto error: %d");
    sent = count;
    return SNetResult::SUCCESS;
}

SNetResult SDatagramSocket::receiveFrom(uint8_t* buffer, int32_t size, uint32_t timeoutMs, int32_t& received,
                                        SEndpoint* from) {
    received = 0;
    SNetResult ready = canReceive(timeoutMs);
    if (ready != SNetResult::SUCCESS)
        return ready;
    uint8_t raw[SEndpoint::kRawSize];
    int length = sizeof(raw);
    int count = from != nullptr ? Winsock::recvfrom(handle(), buffer, size, 0, raw, &length)
                                : Winsock::recvfrom(handle(), buffer, size, 0, nullptr, nullptr);
    if (count == SOCKET_ERROR)
        return reportError("[ERROR] NET SDatagramSocket::receiveFrom: recvfrom error: %d");
    received = count;
    if (from != nullptr)
        return endpointFrom(raw, length, *from);
    return SNetResult::SUCCESS;
}

SNetResult SDatagramSocket::setBroadcast(bool on) {
    return setSockOpt(WS_SOL_SOCKET, WS_SO_BROADCAST, on ? 1u : 0u);
}

SNetResult SDatagramSocket::getBroadcast(bool& on) {
    uint32_t value = 0;
    SNetResult result = getSockOpt(WS_SOL_SOCKET, WS_SO_BROADCAST, value);
    if (result == SNetResult::SUCCESS)
        on = value != 0;
    return result;
}

} // namespace NetSDK
} // namespace VantrelFramework
