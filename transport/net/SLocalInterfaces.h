#pragma once

#include <cstdint>
#include <vector>

#include "framework/modules/SModules.h"
#include "platform/handles/Handles.h"
#include "transport/net/SIPAddress.h"
#include "transport/net/SNetResult.h"

namespace VantrelFramework {
namespace NetSDK {

// One local interface address. IPv6 entries carry an all-zero net mask and their interface
// index; IPv4 entries carry index 0.
struct SLocalInterface {
    SIPAddress address;
    SIPAddress netmask;
    uint32_t interfaceIndex = 0;
};

// Clears the list, then IPv4 entries and then IPv6 entries.
SNetResult GetLocalInterfaces(std::vector<SLocalInterface>& list);
// Clears the list, then the chosen family only.
SNetResult GetLocalInterfaces(bool ipv6, std::vector<SLocalInterface>& list);
// Append to the list; on failure the entries appended so far stay.
SNetResult GetLocalInterfacesV4(std::vector<SLocalInterface>& list);
SNetResult GetLocalInterfacesV6(std::vector<SLocalInterface>& list);

// Test seam over the interface-list request (WSAIoctl with SIO_GET_INTERFACE_LIST); returns
// the request it replaces, null restores the platform's.
using SInterfaceListRequest = int (*)(SOCKET socket, uint32_t command, const void* inBuffer, uint32_t inSize,
                                      void* outBuffer, uint32_t outSize, uint32_t* bytesReturned,
                                      void* overlapped, void* completion);
SInterfaceListRequest setInterfaceListRequest(SInterfaceListRequest request);

// The network module's start-up and shut-down steps (SNetModule counts its users).
bool startupSockets();
int cleanupSockets();
uint32_t* socketLibraryRefCount();

using VantrelFramework::SNetModule;

} // namespace NetSDK
} // namespace VantrelFramework
