#include "transport/net/SLocalInterfaces.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "framework/memory/SHandleHolder.h"
#include "platform/winsock/Winsock.h"
#include "transport/net/NetLog.h"
#include "transport/net/SEndpoint.h"

namespace VantrelFramework {
namespace NetSDK {

namespace {

const uint32_t kInterfaceRecordSize = 76;
// The record buffer doubles while it is too small, but never past this.
const uint32_t kLargestListBuffer = 1024 * 1024;

std::atomic<SInterfaceListRequest> interfaceListRequest{nullptr};

} // namespace

SNetResult GetLocalInterfaces(std::vector<SLocalInterface>& list) {
    list.clear();
    SNetResult result = GetLocalInterfacesV4(list);
    if (result != SNetResult::SUCCESS)
        return result;
    return GetLocalInterfacesV6(list);
}

SNetResult GetLocalInterfaces(bool ipv6, std::vector<SLocalInterface>& list) {
    list.clear();
    return ipv6 ? GetLocalInterfacesV6(list) : GetLocalInterfacesV4(list);
}

SNetResult GetLocalInterfacesV4(std::vector<SLocalInterface>& list) {
    SSocketHolder socket(WSASocketA(WS_AF_INET, WS_SOCK_DGRAM, 0, nullptr, 0, 0));
    if (!socket.isValid())
        return SNetResult::UNKNOWN;
    try {
        std::vector<uint8_t> records(kInterfaceRecordSize);
        uint32_t returned = 0;
        SInterfaceListRequest request = interfaceListRequest.load();
        if (request == nullptr)
            request = &WSAIoctl;
        while (request(socket.value(), SIO_GET_INTERFACE_LIST, nullptr, 0, records.data(),
                       static_cast<uint32_t>(records.size()), &returned, nullptr, nullptr) == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEFAULT || records.size() * 2 > kLargestListBuffer)
                return SNetResult::UNKNOWN;
            records.resize(records.size() * 2);
        }
        // Never more records than the buffer holds, whatever the request claims.
        uint32_t count =
            static_cast<uint32_t>(std::min<size_t>(returned, records.size()) / kInterfaceRecordSize);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* record = records.data() + i * kInterfaceRecordSize;
            uint32_t flags;
            std::memcpy(&flags, record, sizeof(flags));
            if ((flags & 1u) == 0)
                continue;
            SEndpoint address;
            SEndpoint netmask;
            if (!SEndpoint::fromRaw(record + 4, 16, address) || !SEndpoint::fromRaw(record + 52, 16, netmask))
                continue;
            SLocalInterface entry;
            entry.address = address.address();
            entry.netmask = netmask.address();
            entry.interfaceIndex = 0;
            list.push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        return SNetResult::UNKNOWN;
    }
    return SNetResult::SUCCESS;
}

SNetResult GetLocalInterfacesV6(std::vector<SLocalInterface>& list) {
    // The adapter list of this platform: every interface that is up and running, in the order
    // the system gives, each with its IPv6 addresses.
    ifaddrs* adapters = nullptr;
    if (::getifaddrs(&adapters) != 0) {
        logPrint(netLogger(), "[ERROR] NET GetLocalInterfacesV6: GetAdaptersAddresses failed with %d",
                 static_cast<int32_t>(winsockErrorFromErrno(errno)));
        return SNetResult::UNKNOWN;
    }
    SNetResult result = SNetResult::SUCCESS;
    try {
        for (ifaddrs* entry = adapters; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6)
                continue;
            if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0)
                continue;
            const sockaddr_in6* native = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            uint8_t bytes[16];
            std::memcpy(bytes, native->sin6_addr.s6_addr, 16);
            SLocalInterface item;
            item.address = SIPAddress(bytes, 0);
            item.netmask = SIPAddress(true);
            item.interfaceIndex = ::if_nametoindex(entry->ifa_name);
            list.push_back(item);
        }
    } catch (const std::bad_alloc&) {
        result = SNetResult::UNKNOWN;
    }
    ::freeifaddrs(adapters);
    return result;
}

SInterfaceListRequest setInterfaceListRequest(SInterfaceListRequest request) {
    return interfaceListRequest.exchange(request);
}

bool startupSockets() {
    WSADATA data;
    WSAStartup(0x0202, &data);
    return true;
}

int cleanupSockets() {
    return WSACleanup();
}

uint32_t* socketLibraryRefCount() {
    return &SNetLayer::referenceCount();
}

} // namespace NetSDK
} // namespace VantrelFramework
