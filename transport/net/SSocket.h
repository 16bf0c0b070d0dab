#pragma once

#include <cstdint>

#include "framework/memory/SHandleHolder.h"
#include "transport/net/SEndpoint.h"
#include "transport/net/SNetResult.h"

namespace VantrelFramework {
namespace NetSDK {

// One socket, or none. Time limits are milliseconds (0 polls once, there is no endless wait);
// every system-call failure is logged on "VF_NET_SDK" with its Winsock code and translated.
// The holder is the whole state: blocking mode and family are not remembered.
class SSocket {
public:
    SSocket() = default;
    virtual ~SSocket() = default;
    SSocket(const SSocket&) = delete;
    SSocket& operator=(const SSocket&) = delete;

    bool isOpen() const { return m_socket.isValid(); }
    SOCKET handle() const { return m_socket.value(); }
    void close() { m_socket.close(); }
    void attach(SOCKET socket) { m_socket.reset(socket); }
    SOCKET detach() { return m_socket.release(); }
    // Gives this object's socket to other (which closes its own); this object is left empty.
    void moveTo(SSocket& other) { other.m_socket.moveFrom(m_socket); }

    // MISUSE when a socket is already held.
    SNetResult create(bool ipv6);
    SNetResult createSocket(bool ipv6, int type, int protocol);
    SNetResult connectSocket(const SEndpoint& endpoint);
    SNetResult bindSocket(const SEndpoint& endpoint, bool reuseAddress);

    SNetResult canSend(uint32_t timeoutMs);
    SNetResult canReceive(uint32_t timeoutMs);
    SNetResult sendData(const uint8_t* data, int32_t length, uint32_t timeoutMs, int32_t& sent);
    SNetResult receiveData(uint8_t* buffer, int32_t size, uint32_t timeoutMs, int32_t& received);

    SNetResult getLocalEndpoint(SEndpoint& endpoint);
    SNetResult getRemoteEndpoint(SEndpoint& endpoint);

    SNetResult ioControl(uint32_t command, uint32_t& argument);
    SNetResult setSockOptRaw(int level, int option, const void* value, int length);
    SNetResult getSockOptRaw(int level, int option, void* value, int& length);
    SNetResult setSockOpt(int level, int option, uint32_t value);
    SNetResult getSockOpt(int level, int option, uint32_t& value);
    SNetResult setBlocking(bool blocking);
    SNetResult getSocketError(int& error);
    SNetResult setReuseAddress(bool on);
    SNetResult getReuseAddress(bool& on);
    // A second reuse switch that this platform lacks: setting changes nothing, reading gives false.
    SNetResult setExtraReuse(bool on);
    SNetResult getExtraReuse(bool& on);

protected:
    virtual SNetResult createKind(bool ipv6) = 0;

private:
    SSocketHolder m_socket;
};

// TCP client.
class SStreamSocket : public SSocket {
public:
    // Non-blocking connect bounded by the time limit; any failure leaves the object empty.
    SNetResult connect(const SEndpoint& endpoint, uint32_t timeoutMs);
    SNetResult bind(const SEndpoint& endpoint, bool reuseAddress) {
        return bindSocket(endpoint, reuseAddress);
    }
    SNetResult send(const uint8_t* data, int32_t length, uint32_t timeoutMs, int32_t& sent) {
        return sendData(data, length, timeoutMs, sent);
    }
    SNetResult receive(uint8_t* buffer, int32_t size, uint32_t timeoutMs, int32_t& received) {
        return receiveData(buffer, size, timeoutMs, received);
    }

protected:
    SNetResult createKind(bool ipv6) override;
};

// Listening TCP socket.
class SServerSocket : public SSocket {
public:
    SNetResult bind(const SEndpoint& endpoint, bool reuseAddress) {
        return bindSocket(endpoint, reuseAddress);
    }
    SNetResult listen(int backlog);
    SNetResult canAccept(uint32_t timeoutMs) { return canReceive(timeoutMs); }
    SNetResult accept(SSocket& client, SEndpoint& peer);
    SNetResult accept(SSocket& client);

protected:
    SNetResult createKind(bool ipv6) override;
};

// UDP.
class SDatagramSocket : public SSocket {
public:
    SNetResult connect(const SEndpoint& endpoint) { return connectSocket(endpoint); }
    SNetResult bind(const SEndpoint& endpoint, bool reuseAddress) {
        return bindSocket(endpoint, reuseAddress);
    }
    SNetResult send(const uint8_t* data, int32_t length, uint32_t timeoutMs, int32_t& sent) {
        return sendData(data, length, timeoutMs, sent);
    }
    // A datagram longer than size fails the receive.
    SNetResult receive(uint8_t* buffer, int32_t size, uint32_t timeoutMs, int32_t& received) {
        return receiveData(buffer, size, timeoutMs, received);
    }
    SNetResult sendTo(const uint8_t* data, int32_t length, uint32_t timeoutMs, const SEndpoint& to,
                      int32_t& sent);
    // from may be null.
    SNetResult receiveFrom(uint8_t* buffer, int32_t size, uint32_t timeoutMs, int32_t& received,
                           SEndpoint* from);
    SNetResult setBroadcast(bool on);
    SNetResult getBroadcast(bool& on);

protected:
    SNetResult createKind(bool ipv6) override;
};

void closeSocket(SOCKET socket);

} // namespace NetSDK
} // namespace VantrelFramework
