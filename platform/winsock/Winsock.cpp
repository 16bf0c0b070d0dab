#include "platform/winsock/Winsock.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

thread_local int lastWinsockError = 0;
std::atomic<uint32_t> startupCount{0};

std::atomic<Winsock::ConnectCall> connectCall{nullptr};
std::atomic<Winsock::PollCall> pollCall{nullptr};
std::atomic<Winsock::GetAddrInfoCall> getAddrInfoCall{nullptr};

int failWithErrno() {
    lastWinsockError = winsockErrorFromErrno(errno);
    return SOCKET_ERROR;
}

int failWith(int code) {
    lastWinsockError = code;
    return SOCKET_ERROR;
}

int nativeFamily(int family) {
    switch (family) {
    case WS_AF_UNSPEC:
        return AF_UNSPEC;
    case WS_AF_INET:
        return AF_INET;
    case WS_AF_INET6:
        return AF_INET6;
    default:
        return -1;
    }
}

// Level and option in native values; false for an option this platform lacks.
bool nativeOption(int level, int option, int& nativeLevel, int& nativeName) {
    if (level != WS_SOL_SOCKET) {
        // Most IP and IPv6 option numbers differ between the two sides (Winsock's IP_TTL is
        // another option here), so only the one whose number agrees passes; the rest are refused
        // rather than set wrongly.
        if (level == WS_IPPROTO_TCP && option == WS_TCP_NODELAY) {
            nativeLevel = IPPROTO_TCP;
            nativeName = TCP_NODELAY;
            return true;
        }
        return false;
    }
    nativeLevel = SOL_SOCKET;
    switch (option) {
    case WS_SO_REUSEADDR:
        nativeName = SO_REUSEADDR;
        return true;
    case WS_SO_KEEPALIVE:
        nativeName = SO_KEEPALIVE;
        return true;
    case WS_SO_BROADCAST:
        nativeName = SO_BROADCAST;
        return true;
    case WS_SO_SNDBUF:
        nativeName = SO_SNDBUF;
        return true;
    case WS_SO_RCVBUF:
        nativeName = SO_RCVBUF;
        return true;
    case WS_SO_ERROR:
        nativeName = SO_ERROR;
        return true;
    case WS_SO_TYPE:
        nativeName = SO_TYPE;
        return true;
    default:
        return false;
    }
}

int nativeMessageFlags(int flags) {
    // MSG_OOB, MSG_PEEK and MSG_DONTROUTE have the same values on both sides.
    return flags & (MSG_OOB | MSG_PEEK | MSG_DONTROUTE);
}

int64_t monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int systemPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    Winsock::PollCall call = pollCall.load();
    return call != nullptr ? call(fds, count, timeoutMs) : ::poll(fds, count, timeoutMs);
}

// One receive through recvmsg, so that a cut datagram shows in the message flags.
int receiveMessage(SOCKET socket, void* buffer, int size, int flags, sockaddr_storage* from,
                   socklen_t* fromLength) {
    if (size < 0)
        return failWith(WSAEINVAL);
    iovec part;
    part.iov_base = buffer;
    part.iov_len = static_cast<size_t>(size);
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (from != nullptr) {
        message.msg_name = from;
        message.msg_namelen = sizeof(*from);
    }
    ssize_t count = ::recvmsg(socket, &message, nativeMessageFlags(flags));
    if (count < 0)
        return failWithErrno();
    if (from != nullptr)
        *fromLength = message.msg_namelen;
    if ((message.msg_flags & MSG_TRUNC) != 0)
        return failWith(WSAEMSGSIZE);
    return static_cast<int>(count);
}

uint16_t readFamily(const void* address) {
    uint16_t family;
    std::memcpy(&family, address, sizeof(family));
    return family;
}

// Fills one 24-byte slot of an interface record with the AF_INET form of the address.
void putInterfaceSlot(uint8_t* slot, const sockaddr* address) {
    std::memset(slot, 0, 24);
    if (address == nullptr || address->sa_family != AF_INET)
        return;
    int length = 0;
    uint8_t form[28];
    winsockAddressFromNative(address, sizeof(sockaddr_in), form, length);
    std::memcpy(slot, form, 16);
}

void putU32(uint8_t* out, uint32_t value) {
    std::memcpy(out, &value, sizeof(value));
}

} // namespace

int WSAStartup(uint16_t versionRequested, WSADATA* data) {
    if (data != nullptr) {
        data->wVersion = versionRequested;
        data->wHighVersion = 0x0202;
    }
    startupCount.fetch_add(1);
    return 0;
}

int WSACleanup() {
    uint32_t count = startupCount.load();
    while (count > 0) {
        if (startupCount.compare_exchange_weak(count, count - 1))
            return 0;
    }
    return failWith(WSANOTINITIALISED);
}

uint32_t winsockStartupCount() {
    return startupCount.load();
}

int WSAGetLastError() {
    return lastWinsockError;
}

void WSASetLastError(int error) {
    lastWinsockError = error;
}

int winsockErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN:
        // A send on a connection that is gone for writing.
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSASYSCALLFAILURE;
    }
}

int winsockErrorFromResolver(int code, int savedErrno) {
    switch (code) {
    case 0:
        return 0;
    case EAI_BADFLAGS:
        return WSAEINVAL;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return WSAHOST_NOT_FOUND;
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_MEMORY:
        return WSA_NOT_ENOUGH_MEMORY;
    case EAI_OVERFLOW:
        return WSAEFAULT;
    case EAI_SYSTEM:
        return winsockErrorFromErrno(savedErrno);
    default:
        return WSANO_RECOVERY;
    }
}

bool nativeAddressFromWinsock(const void* winsockAddress, int length, sockaddr_storage& native,
                              socklen_t& nativeLength) {
    if (winsockAddress == nullptr || length < 2)
        return false;
    uint16_t family = readFamily(winsockAddress);
    std::memset(&native, 0, sizeof(native));
    if (family == WS_AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        std::memcpy(&native, winsockAddress, sizeof(sockaddr_in));
        native.ss_family = AF_INET;
        nativeLength = sizeof(sockaddr_in);
        return true;
    }
    if (family == WS_AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
        // The two forms differ only in the family word.
        std::memcpy(&native, winsockAddress, sizeof(sockaddr_in6));
        native.ss_family = AF_INET6;
        nativeLength = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

void winsockAddressFromNative(const sockaddr* native, socklen_t nativeLength, uint8_t* out, int& length) {
    std::memset(out, 0, 28);
    length = 0;
    if (native == nullptr)
        return;
    size_t copied = nativeLength < 28 ? nativeLength : 28;
    std::memcpy(out, native, copied);
    length = static_cast<int>(nativeLength);
    if (nativeLength >= sizeof(uint16_t)) {
        if (native->sa_family == AF_INET && nativeLength == sizeof(sockaddr_in)) {
            uint16_t family = WS_AF_INET;
            std::memcpy(out, &family, sizeof(family));
        } else if (native->sa_family == AF_INET6 && nativeLength == sizeof(sockaddr_in6)) {
            uint16_t family = WS_AF_INET6;
            std::memcpy(out, &family, sizeof(family));
        }
    }
}

int ioctlsocket(SOCKET socket, uint32_t command, uint32_t* argument) {
    if (argument == nullptr)
        return failWith(WSAEFAULT);
    if (command == WS_FIONBIO) {
        int flags = ::fcntl(socket, F_GETFL);
        if (flags < 0)
            return failWithErrno();
        flags = *argument != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (::fcntl(socket, F_SETFL, flags) < 0)
            return failWithErrno();
        return 0;
    }
    if (command == WS_FIONREAD) {
        int pending = 0;
        if (::ioctl(socket, FIONREAD, &pending) < 0)
            return failWithErrno();
        *argument = static_cast<uint32_t>(pending);
        return 0;
    }
    return failWith(WSAEINVAL);
}

int WSAIoctl(SOCKET socket, uint32_t command, const void*, uint32_t, void* outBuffer, uint32_t outSize,
             uint32_t* bytesReturned, void*, void*) {
    const uint32_t kRecordSize = 76;
    if (command != SIO_GET_INTERFACE_LIST)
        return failWith(WSAEINVAL);
    int type = 0;
    socklen_t typeLength = sizeof(type);
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeLength) < 0)
        return failWithErrno();
    if (bytesReturned == nullptr)
        return failWith(WSAEFAULT);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return failWithErrno();
    uint32_t needed = 0;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
            needed += kRecordSize;
    if (needed > outSize || (needed > 0 && outBuffer == nullptr)) {
        ::freeifaddrs(list);
        return failWith(WSAEFAULT);
    }
    uint8_t* record = static_cast<uint8_t*>(outBuffer);
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        uint32_t flags = (entry->ifa_flags & IFF_UP) != 0 ? 1u : 0u;
        if ((entry->ifa_flags & IFF_BROADCAST) != 0)
            flags |= 2u;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            flags |= 4u;
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0)
            flags |= 8u;
        if ((entry->ifa_flags & IFF_MULTICAST) != 0)
            flags |= 16u;
        putU32(record, flags);
        putInterfaceSlot(record + 4, entry->ifa_addr);
        putInterfaceSlot(record + 28,
                         (entry->ifa_flags & IFF_BROADCAST) != 0 ? entry->ifa_broadaddr : nullptr);
        putInterfaceSlot(record + 52, entry->ifa_netmask);
        record += kRecordSize;
    }
    ::freeifaddrs(list);
    *bytesReturned = needed;
    return 0;
}

SOCKET WSASocketA(int family, int type, int protocol, void*, uint32_t, uint32_t) {
    return Winsock::socket(family, type, protocol);
}

namespace Winsock {

SOCKET socket(int family, int type, int protocol) {
    int native = nativeFamily(family);
    if (native < 0 || native == AF_UNSPEC) {
        lastWinsockError = WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    SOCKET result = ::socket(native, type | SOCK_CLOEXEC, protocol);
    if (result < 0) {
        failWithErrno();
        return INVALID_SOCKET;
    }
    return result;
}

int connect(SOCKET socket, const void* address, int length) {
    sockaddr_storage native;
    socklen_t nativeLength = 0;
    if (!nativeAddressFromWinsock(address, length, native, nativeLength))
        return failWith(WSAEFAULT);
    ConnectCall call = connectCall.load();
    const sockaddr* target = reinterpret_cast<const sockaddr*>(&native);
    int result =
        call != nullptr ? call(socket, target, nativeLength) : ::connect(socket, target, nativeLength);
    return result < 0 ? failWithErrno() : 0;
}

int bind(SOCKET socket, const void* address, int length) {
    sockaddr_storage native;
    socklen_t nativeLength = 0;
    if (!nativeAddressFromWinsock(address, length, native, nativeLength))
        return failWith(WSAEFAULT);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&native), nativeLength) < 0)
        return failWithErrno();
    return 0;
}

int listen(SOCKET socket, int backlog) {
    return ::listen(socket, backlog) < 0 ? failWithErrno() : 0;
}

SOCKET accept(SOCKET socket, void* address, int* length) {
    sockaddr_storage native;
    socklen_t nativeLength = sizeof(native);
    SOCKET result = ::accept4(socket, reinterpret_cast<sockaddr*>(&native), &nativeLength, SOCK_CLOEXEC);
    if (result < 0) {
        failWithErrno();
        return INVALID_SOCKET;
    }
    if (address != nullptr && length != nullptr) {
        uint8_t form[28];
        int formLength = 0;
        winsockAddressFromNative(reinterpret_cast<const sockaddr*>(&native), nativeLength, form, formLength);
        int copied = formLength < *length ? formLength : *length;
        if (copied > 0)
            std::memcpy(address, form, static_cast<size_t>(copied < 28 ? copied : 28));
        *length = formLength;
    }
    return result;
}

int send(SOCKET socket, const void* data, int length, int flags) {
    if (length < 0)
        return failWith(WSAEINVAL);
    // The caller has waited for room: the call itself must not wait any longer.
    ssize_t count = ::send(socket, data, static_cast<size_t>(length),
                           nativeMessageFlags(flags) | MSG_NOSIGNAL | MSG_DONTWAIT);
    return count < 0 ? failWithErrno() : static_cast<int>(count);
}

int recv(SOCKET socket, void* buffer, int size, int flags) {
    return receiveMessage(socket, buffer, size, flags, nullptr, nullptr);
}

int sendto(SOCKET socket, const void* data, int length, int flags, const void* to, int toLength) {
    if (length < 0)
        return failWith(WSAEINVAL);
    sockaddr_storage native;
    socklen_t nativeLength = 0;
    if (!nativeAddressFromWinsock(to, toLength, native, nativeLength))
        return failWith(WSAEFAULT);
    ssize_t count = ::sendto(socket, data, static_cast<size_t>(length),
                             nativeMessageFlags(flags) | MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&native), nativeLength);
    return count < 0 ? failWithErrno() : static_cast<int>(count);
}

int recvfrom(SOCKET socket, void* buffer, int size, int flags, void* from, int* fromLength) {
    if (from == nullptr || fromLength == nullptr)
        return receiveMessage(socket, buffer, size, flags, nullptr, nullptr);
    sockaddr_storage native;
    socklen_t nativeLength = 0;
    int result = receiveMessage(socket, buffer, size, flags, &native, &nativeLength);
    if (nativeLength > 0) {
        uint8_t form[28];
        int formLength = 0;
        winsockAddressFromNative(reinterpret_cast<const sockaddr*>(&native), nativeLength, form, formLength);
        int room = *fromLength < 28 ? *fromLength : 28;
        if (room > 0)
            std::memcpy(from, form, static_cast<size_t>(room));
        *fromLength = formLength;
    } else {
        *fromLength = 0;
    }
    return result;
}

namespace {

int socketName(SOCKET socket, void* address, int* length, bool peer) {
    if (address == nullptr || length == nullptr)
        return failWith(WSAEFAULT);
    sockaddr_storage native;
    socklen_t nativeLength = sizeof(native);
    int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&native), &nativeLength)
                      : ::getsockname(socket, reinterpret_cast<sockaddr*>(&native), &nativeLength);
    if (result < 0)
        return failWithErrno();
    uint8_t form[28];
    int formLength = 0;
    winsockAddressFromNative(reinterpret_cast<const sockaddr*>(&native), nativeLength, form, formLength);
    if (formLength > *length)
        return failWith(WSAEFAULT);
    std::memcpy(address, form, static_cast<size_t>(formLength < 28 ? formLength : 28));
    *length = formLength;
    return 0;
}

} // namespace

int getsockname(SOCKET socket, void* address, int* length) {
    return socketName(socket, address, length, false);
}

int getpeername(SOCKET socket, void* address, int* length) {
    return socketName(socket, address, length, true);
}

int setsockopt(SOCKET socket, int level, int option, const void* value, int length) {
    int nativeLevel = 0;
    int nativeName = 0;
    if (!nativeOption(level, option, nativeLevel, nativeName))
        return failWith(WSAENOPROTOOPT);
    if (length < 0)
        return failWith(WSAEFAULT);
    if (::setsockopt(socket, nativeLevel, nativeName, value, static_cast<socklen_t>(length)) < 0)
        return failWithErrno();
    return 0;
}

int getsockopt(SOCKET socket, int level, int option, void* value, int* length) {
    int nativeLevel = 0;
    int nativeName = 0;
    if (!nativeOption(level, option, nativeLevel, nativeName))
        return failWith(WSAENOPROTOOPT);
    if (length == nullptr || *length < 0)
        return failWith(WSAEFAULT);
    socklen_t nativeLength = static_cast<socklen_t>(*length);
    if (::getsockopt(socket, nativeLevel, nativeName, value, &nativeLength) < 0)
        return failWithErrno();
    *length = static_cast<int>(nativeLength);
    if (level == WS_SOL_SOCKET && option == WS_SO_ERROR && nativeLength == sizeof(int)) {
        int error;
        std::memcpy(&error, value, sizeof(error));
        error = winsockErrorFromErrno(error);
        std::memcpy(value, &error, sizeof(error));
    } else if (level == WS_SOL_SOCKET && option == WS_SO_TYPE && nativeLength == sizeof(int)) {
        // SOCK_STREAM and SOCK_DGRAM keep their numbers.
    }
    return 0;
}

int gethostname(char* name, int size) {
    if (name == nullptr || size <= 0)
        return failWith(WSAEFAULT);
    if (::gethostname(name, static_cast<size_t>(size)) < 0)
        return failWithErrno();
    name[size - 1] = 0;
    return 0;
}

int waitReady(SOCKET socket, short events, uint32_t timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    uint32_t remaining = timeoutMs;
    for (;;) {
        pollfd entry;
        entry.fd = socket;
        entry.events = events;
        entry.revents = 0;
        int wait = remaining > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(remaining);
        int result = systemPoll(&entry, 1, wait);
        if (result > 0) {
            // A socket that poll cannot watch is an error, as select reports it.
            if ((entry.revents & POLLNVAL) != 0)
                return failWith(WSAENOTSOCK);
            return 1;
        }
        if (result == 0) {
            if (remaining == static_cast<uint32_t>(wait))
                return 0;
            remaining -= static_cast<uint32_t>(wait);
            continue;
        }
        if (errno != EINTR)
            return failWithErrno();
        int64_t left = deadline - monotonicMs();
        remaining = left > 0 ? static_cast<uint32_t>(left) : 0;
    }
}

int getaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    addrinfo nativeHints;
    std::memset(&nativeHints, 0, sizeof(nativeHints));
    if (hints != nullptr) {
        int family = nativeFamily(hints->ai_family);
        if (family < 0)
            return WSAEAFNOSUPPORT;
        nativeHints.ai_family = family;
        nativeHints.ai_socktype = hints->ai_socktype;
        nativeHints.ai_protocol = hints->ai_protocol;
        int flags = 0;
        if ((hints->ai_flags & WS_AI_PASSIVE) != 0)
            flags |= AI_PASSIVE;
        if ((hints->ai_flags & WS_AI_CANONNAME) != 0)
            flags |= AI_CANONNAME;
        if ((hints->ai_flags & WS_AI_NUMERICHOST) != 0)
            flags |= AI_NUMERICHOST;
        if ((hints->ai_flags & WS_AI_NUMERICSERV) != 0)
            flags |= AI_NUMERICSERV;
        if ((hints->ai_flags & ~(WS_AI_PASSIVE | WS_AI_CANONNAME | WS_AI_NUMERICHOST | WS_AI_NUMERICSERV)) !=
            0)
            return WSAEINVAL;
        nativeHints.ai_flags = flags;
    }
    GetAddrInfoCall call = getAddrInfoCall.load();
    errno = 0;
    int code = call != nullptr
                   ? call(host, service, hints != nullptr ? &nativeHints : nullptr, result)
                   : ::getaddrinfo(host, service, hints != nullptr ? &nativeHints : nullptr, result);
    return winsockErrorFromResolver(code, errno);
}

void freeaddrinfo(addrinfo* list) {
    if (list != nullptr)
        ::freeaddrinfo(list);
}

int getnameinfo(const void* address, int length, char* host, uint32_t hostSize, char* service,
                uint32_t serviceSize, int flags) {
    sockaddr_storage native;
    socklen_t nativeLength = 0;
    if (!nativeAddressFromWinsock(address, length, native, nativeLength))
        return WSAEAFNOSUPPORT;
    int nativeFlags = 0;
    if ((flags & WS_NI_NOFQDN) != 0)
        nativeFlags |= NI_NOFQDN;
    if ((flags & WS_NI_NUMERICHOST) != 0)
        nativeFlags |= NI_NUMERICHOST;
    if ((flags & WS_NI_NAMEREQD) != 0)
        nativeFlags |= NI_NAMEREQD;
    if ((flags & WS_NI_NUMERICSERV) != 0)
        nativeFlags |= NI_NUMERICSERV;
    if ((flags & WS_NI_DGRAM) != 0)
        nativeFlags |= NI_DGRAM;
    errno = 0;
    int code = ::getnameinfo(reinterpret_cast<const sockaddr*>(&native), nativeLength, host,
                             host != nullptr ? hostSize : 0, service, service != nullptr ? serviceSize : 0,
                             nativeFlags);
    return winsockErrorFromResolver(code, errno);
}

ConnectCall setConnectCall(ConnectCall call) {
    return connectCall.exchange(call);
}

PollCall setPollCall(PollCall call) {
    return pollCall.exchange(call);
}

GetAddrInfoCall setGetAddrInfoCall(GetAddrInfoCall call) {
    return getAddrInfoCall.exchange(call);
}

} // namespace Winsock
