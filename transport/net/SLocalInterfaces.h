#pragma once

#include <cstdint>
#include <vector>

#include "framework/program/SModules.h"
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

// The network module's start-up and shut-down steps (SNetModule counts its users).
bool startupSockets();
int cleanupSockets();
uint32_t* socketLibraryRefCount();

using VantrelFramework::SNetModule;

} // namespace NetSDK
} // namespace VantrelFramework
