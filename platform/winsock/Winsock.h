#pragma once

// Winsock over native sockets. Socket addresses cross this boundary in the Winsock form: the
// 16-byte AF_INET form (family 2) or the 28-byte AF_INET6 form with family word 23; levels,
// options, flags and error codes are Winsock's. Waits use poll, sends never raise SIGPIPE and
// never block (the callers wait for readiness first), and every failure leaves its Winsock code
// for WSAGetLastError.

#include <cstdint>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/handles/Handles.h"

constexpr int SOCKET_ERROR = -1;

constexpr uint16_t WS_AF_UNSPEC = 0;
constexpr uint16_t WS_AF_INET = 2;
constexpr uint16_t WS_AF_INET6 = 23;

constexpr int WS_SOCK_STREAM = 1;
constexpr int WS_SOCK_DGRAM = 2;
constexpr int WS_IPPROTO_TCP = 6;
constexpr int WS_IPPROTO_UDP = 17;

constexpr int WS_SOL_SOCKET = 0xFFFF;
constexpr int WS_TCP_NODELAY = 0x0001;
constexpr int WS_SO_REUSEADDR = 0x0004;
constexpr int WS_SO_KEEPALIVE = 0x0008;
constexpr int WS_SO_BROADCAST = 0x0020;
constexpr int WS_SO_SNDBUF = 0x1001;
constexpr int WS_SO_RCVBUF = 0x1002;
constexpr int WS_SO_ERROR = 0x1007;
constexpr int WS_SO_TYPE = 0x1008;

constexpr uint32_t WS_FIONBIO = 0x8004667E;
constexpr uint32_t WS_FIONREAD = 0x4004667F;
constexpr uint32_t SIO_GET_INTERFACE_LIST = 0x4004747F;

constexpr int WS_AI_PASSIVE = 0x01;
constexpr int WS_AI_CANONNAME = 0x02;
constexpr int WS_AI_NUMERICHOST = 0x04;
constexpr int WS_AI_NUMERICSERV = 0x08;

constexpr int WS_NI_NOFQDN = 0x01;
constexpr int WS_NI_NUMERICHOST = 0x02;
constexpr int WS_NI_NAMEREQD = 0x04;
constexpr int WS_NI_NUMERICSERV = 0x08;
constexpr int WS_NI_DGRAM = 0x10;

// Winsock error codes this layer produces.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSASYSCALLFAILURE = 10107;
constexpr int WSATYPE_NOT_FOUND = 10109;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
constexpr int WSA_NOT_ENOUGH_MEMORY = 8;

struct WSADATA {
    uint16_t wVersion;
    uint16_t wHighVersion;
};

extern "C" {
// Counted; sockets need no start-up here, so both only keep the count. 0 on success.
int WSAStartup(uint16_t versionRequested, WSADATA* data);
// 0 while a start-up was outstanding, else SOCKET_ERROR with WSANOTINITIALISED.
int WSACleanup();
}
// Start-ups not yet cleaned up.
uint32_t winsockStartupCount();

extern "C" {
int WSAGetLastError();
void WSASetLastError(int error);
}

// The Winsock code of an errno value; codes without a Winsock twin give WSASYSCALLFAILURE.
int winsockErrorFromErrno(int error);
// The Winsock code of a getaddrinfo/getnameinfo result (0 stays 0).
int winsockErrorFromResolver(int code, int savedErrno);

// Native socket address from the Winsock form and back. False for a length or family that is
// neither form; the native form of an unknown family is copied unchanged (family word native).
bool nativeAddressFromWinsock(const void* winsockAddress, int length, sockaddr_storage& native,
                              socklen_t& nativeLength);
// out must hold 28 bytes; length receives 16, 28, or the native length for other families
// (copied as far as 28 bytes hold them).
void winsockAddressFromNative(const sockaddr* native, socklen_t nativeLength, uint8_t* out, int& length);

extern "C" {
// FIONBIO (non-zero argument: non-blocking) and FIONREAD; other commands fail with WSAEINVAL.
int ioctlsocket(SOCKET socket, uint32_t command, uint32_t* argument);

// SIO_GET_INTERFACE_LIST only: 76-byte records {flags u32; address, broadcast, net mask in
// 24-byte slots}, flag bit 0 for an interface that is up. A buffer too small fails with WSAEFAULT.
int WSAIoctl(SOCKET socket, uint32_t command, const void* inBuffer, uint32_t inSize, void* outBuffer,
             uint32_t outSize, uint32_t* bytesReturned, void* overlapped, void* completion);

SOCKET WSASocketA(int family, int type, int protocol, void* protocolInfo, uint32_t group, uint32_t flags);
}

namespace Winsock {

// Families, types, protocols, levels, options and flags are Winsock values; addresses are in
// the Winsock form. SOCKET_ERROR (or INVALID_SOCKET) and the Winsock code on failure.
SOCKET socket(int family, int type, int protocol);
int connect(SOCKET socket, const void* address, int length);
int bind(SOCKET socket, const void* address, int length);
int listen(SOCKET socket, int backlog);
// address may be null; else it must hold *length bytes (28 for both forms).
SOCKET accept(SOCKET socket, void* address, int* length);
int send(SOCKET socket, const void* data, int length, int flags);
// A datagram longer than the buffer fails with WSAEMSGSIZE (its first bytes are in the buffer).
int recv(SOCKET socket, void* buffer, int size, int flags);
int sendto(SOCKET socket, const void* data, int length, int flags, const void* to, int toLength);
int recvfrom(SOCKET socket, void* buffer, int size, int flags, void* from, int* fromLength);
int getsockname(SOCKET socket, void* address, int* length);
int getpeername(SOCKET socket, void* address, int* length);
// SO_ERROR is read as a Winsock code.
int setsockopt(SOCKET socket, int level, int option, const void* value, int length);
int getsockopt(SOCKET socket, int level, int option, void* value, int* length);
int gethostname(char* name, int size);

// Readiness of one socket in place of select: events are POLLIN/POLLOUT; 1 ready, 0 time
// limit reached, SOCKET_ERROR on failure. Interrupted waits go on for the remaining time.
int waitReady(SOCKET socket, short events, uint32_t timeoutMs);

// Hints in Winsock values; the list returned is native (free it with freeaddrinfo) and its
// addresses are converted with winsockAddressFromNative. The result is a Winsock code.
int getaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
// freeaddrinfo itself is declared with the handle close functions (platform/handles/Handles.h).
int getnameinfo(const void* address, int length, char* host, uint32_t hostSize, char* service,
                uint32_t serviceSize, int flags);

// Test seams over the system calls that no loopback peer can make misbehave.
using ConnectCall = int (*)(int socket, const sockaddr* address, socklen_t length);
using PollCall = int (*)(pollfd* fds, nfds_t count, int timeoutMs);
using GetAddrInfoCall = int (*)(const char* host, const char* service, const addrinfo* hints,
                                addrinfo** result);
// Each returns the call it replaces; null restores the system's.
ConnectCall setConnectCall(ConnectCall call);
PollCall setPollCall(PollCall call);
GetAddrInfoCall setGetAddrInfoCall(GetAddrInfoCall call);

} // namespace Winsock
