#include "transport/net/SLocalInterfaces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "framework/memory/SHandleHolder.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/iphlpapi/IpHlpApi.h"
#include "platform/winsock/Winsock.h"
#include "transport/net/NetLog.h"
#include "transport/net/SEndpoint.h"

namespace VantrelFramework {
namespace NetSDK {

namespace {

const uint32_t kInterfaceRecordSize = 76;
// The record buffers double while they are too small, but never past this.
const uint32_t kLargestListBuffer = 1024 * 1024;
// Doubled before the first call, which so gets 1440 bytes.
const uint32_t kFirstAdapterBuffer = 720;
// The 28-byte Winsock IPv6 form: family, port, flow information, then the 16 address bytes.
const int32_t kIPv6AddressFormSize = 28;
const uint32_t kIPv6AddressOffset = 8;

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
    SModuleHolder library(LoadLibraryA("iphlpapi.dll"));
    if (!library.isValid()) {
        logPrint(netLogger(), "[ERROR] NET GetLocalInterfacesV6: unable to load iphlpapi.dll");
        return SNetResult::UNKNOWN;
    }
    auto getAdapters = reinterpret_cast<GetAdaptersAddressesFunction>(
        GetProcAddress(library.value(), "GetAdaptersAddresses"));
    if (getAdapters == nullptr) {
        logPrint(netLogger(),
                 "[ERROR] NET GetLocalInterfacesV6: GetAdaptersAddresses not found in iphlpapi.dll");
        return SNetResult::UNKNOWN;
    }
    try {
        std::vector<uint8_t> buffer;
        uint32_t bufferSize = kFirstAdapterBuffer;
        uint32_t status = ERROR_BUFFER_OVERFLOW;
        // The size the call reports back is not used: the buffer only doubles.
        while (status == ERROR_BUFFER_OVERFLOW && bufferSize * 2 <= kLargestListBuffer) {
            bufferSize *= 2;
            buffer.resize(bufferSize);
            uint32_t size = bufferSize;
            status = getAdapters(WS_AF_INET6, 0, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        if (status != ERROR_SUCCESS) {
            logPrint(netLogger(), "[ERROR] NET GetLocalInterfacesV6: GetAdaptersAddresses failed with %d",
                     static_cast<int32_t>(status));
            return SNetResult::UNKNOWN;
        }
        for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
             adapter != nullptr; adapter = adapter->Next) {
            if (adapter->FirstUnicastAddress == nullptr || adapter->OperStatus != IfOperStatusUp)
                continue;
            for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
                 unicast = unicast->Next) {
                const auto* address = static_cast<const uint8_t*>(unicast->Address.lpSockaddr);
                uint16_t family = 0;
                if (address == nullptr || unicast->Address.iSockaddrLength < kIPv6AddressFormSize)
                    continue;
                std::memcpy(&family, address, sizeof(family));
                if (family != WS_AF_INET6)
                    continue;
                uint8_t bytes[16];
                std::memcpy(bytes, address + kIPv6AddressOffset, sizeof(bytes));
                SLocalInterface item;
                item.address = SIPAddress(bytes, 0);
                item.netmask = SIPAddress(true);
                item.interfaceIndex = adapter->Ipv6IfIndex;
                list.push_back(item);
            }
        }
    } catch (const std::bad_alloc&) {
        return SNetResult::UNKNOWN;
    }
    return SNetResult::SUCCESS;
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
