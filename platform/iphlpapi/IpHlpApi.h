#pragma once

// The IP helper library "iphlpapi.dll", loaded at run time: its adapter list in the records
// that its callers walk. The library itself (dll/) is a shared object of its own.

#include <cstdint>

constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_NO_DATA = 232;

constexpr uint32_t IfOperStatusUp = 1;
constexpr uint32_t IfOperStatusDown = 2;

// A socket address in the Winsock form (family word 2 or 23).
struct SOCKET_ADDRESS {
    void* lpSockaddr;
    int32_t iSockaddrLength;
};

struct IP_ADAPTER_UNICAST_ADDRESS {
    uint32_t Length;
    uint32_t Flags;
    IP_ADAPTER_UNICAST_ADDRESS* Next;
    SOCKET_ADDRESS Address;
};

// One adapter; the list and its addresses all lie in the caller's buffer.
struct IP_ADAPTER_ADDRESSES {
    uint32_t Length;
    uint32_t IfIndex;
    IP_ADAPTER_ADDRESSES* Next;
    char* AdapterName;
    IP_ADAPTER_UNICAST_ADDRESS* FirstUnicastAddress;
    uint32_t OperStatus;
    uint32_t Ipv6IfIndex;
};

// family: 0 both, 2 IPv4, 23 IPv6. ERROR_SUCCESS, ERROR_BUFFER_OVERFLOW with *size the room
// needed, ERROR_NO_DATA when no adapter has an address of the family, ERROR_INVALID_PARAMETER.
extern "C" {
using GetAdaptersAddressesFunction = uint32_t (*)(uint32_t family, uint32_t flags, void* reserved,
                                                  IP_ADAPTER_ADDRESSES* adapters, uint32_t* size);
}
