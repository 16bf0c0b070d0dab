// The IP helper library over getifaddrs: one adapter per interface name, in the order the
// system lists them, each with its addresses of the asked family.
#include "platform/iphlpapi/IpHlpApi.h"

#include "platform/handles/Handles.h"
#include "platform/win32/ErrorCodes.h"
#include "platform/winsock/Winsock.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace {

struct Adapter {
    std::string name;
    unsigned flags = 0;
    std::vector<std::vector<uint8_t>> addresses; // Winsock forms
};

bool wanted(int nativeFamily, uint32_t family) {
    if (nativeFamily != AF_INET && nativeFamily != AF_INET6)
        return false;
    if (family == WS_AF_INET)
        return nativeFamily == AF_INET;
    if (family == WS_AF_INET6)
        return nativeFamily == AF_INET6;
    return true;
}

std::vector<Adapter> listAdapters(const ifaddrs* list, uint32_t family) {
    std::vector<Adapter> adapters;
    for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
        Adapter* adapter = nullptr;
        for (Adapter& a : adapters)
            if (a.name == e->ifa_name)
                adapter = &a;
        if (adapter == nullptr) {
            adapters.push_back(Adapter{e->ifa_name, 0, {}});
            adapter = &adapters.back();
        }
        adapter->flags |= e->ifa_flags;
        if (e->ifa_addr == nullptr || !wanted(e->ifa_addr->sa_family, family))
            continue;
        socklen_t length = e->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        uint8_t form[28];
        int formLength = 0;
        winsockAddressFromNative(e->ifa_addr, length, form, formLength);
        adapter->addresses.emplace_back(form, form + formLength);
    }
    std::vector<Adapter> withAddresses;
    for (Adapter& a : adapters)
        if (!a.addresses.empty())
            withAddresses.push_back(std::move(a));
    return withAddresses;
}

size_t roundUp(size_t n) {
    const size_t a = alignof(IP_ADAPTER_ADDRESSES);
    return (n + a - 1) / a * a;
}

size_t roomFor(const Adapter& a) {
    size_t n = roundUp(sizeof(IP_ADAPTER_ADDRESSES)) + roundUp(a.name.size() + 1);
    for (const std::vector<uint8_t>& form : a.addresses)
        n += roundUp(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + roundUp(form.size());
    return n;
}

// Lays the adapters out in the buffer, which holds at least the room they need.
void layOut(const std::vector<Adapter>& adapters, uint8_t* buffer) {
    uint8_t* at = buffer;
    auto take = [&at](size_t n) {
        uint8_t* p = at;
        at += roundUp(n);
        return p;
    };
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (const Adapter& a : adapters) {
        auto* record = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(take(sizeof(IP_ADAPTER_ADDRESSES)));
        std::memset(record, 0, sizeof(*record));
        record->Length = sizeof(*record);
        record->IfIndex = if_nametoindex(a.name.c_str());
        record->Ipv6IfIndex = record->IfIndex;
        record->OperStatus =
            (a.flags & IFF_UP) && (a.flags & IFF_RUNNING) ? IfOperStatusUp : IfOperStatusDown;
        record->AdapterName = reinterpret_cast<char*>(take(a.name.size() + 1));
        std::memcpy(record->AdapterName, a.name.c_str(), a.name.size() + 1);
        IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
        for (const std::vector<uint8_t>& form : a.addresses) {
            auto* unicast =
                reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
            std::memset(unicast, 0, sizeof(*unicast));
            unicast->Length = sizeof(*unicast);
            unicast->Address.lpSockaddr = take(form.size());
            unicast->Address.iSockaddrLength = static_cast<int32_t>(form.size());
            std::memcpy(unicast->Address.lpSockaddr, form.data(), form.size());
            (last ? last->Next : record->FirstUnicastAddress) = unicast;
            last = unicast;
        }
        // The first record starts the buffer, where the caller looks for it.
        if (previous != nullptr)
            previous->Next = record;
        previous = record;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint32_t
GetAdaptersAddresses(uint32_t family, uint32_t /*flags*/, void* /*reserved*/, IP_ADAPTER_ADDRESSES* adapters,
                     uint32_t* size) {
    if (size == nullptr || (family != WS_AF_UNSPEC && family != WS_AF_INET && family != WS_AF_INET6))
        return ERROR_INVALID_PARAMETER;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::vector<Adapter> found;
    try {
        found = listAdapters(list, family);
    } catch (...) {
        freeifaddrs(list);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    freeifaddrs(list);
    if (found.empty())
        return ERROR_NO_DATA;
    size_t needed = 0;
    for (const Adapter& a : found)
        needed += roomFor(a);
    if (adapters == nullptr || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    layOut(found, reinterpret_cast<uint8_t*>(adapters));
    return ERROR_SUCCESS;
}
