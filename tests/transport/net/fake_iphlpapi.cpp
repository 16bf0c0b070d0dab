// A scripted IP helper library: its adapter list needs `needed` bytes, it records the sizes it
// was offered, and it can answer with another status. Built without its entry point as well.
#include "platform/iphlpapi/IpHlpApi.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint32_t> offered;
uint32_t needed = 5000;
uint32_t status = 0;

#ifndef FAKE_IPHLPAPI_WITHOUT_ENTRY
// family word, port, flow information, 16 address bytes, scope
void ipv6Form(uint8_t* out, uint8_t last) {
    std::memset(out, 0, 28);
    out[0] = 23;
    out[8] = 0xFE;
    out[9] = 0x80;
    out[23] = last;
}

void ipv4Form(uint8_t* out) {
    std::memset(out, 0, 16);
    out[0] = 2;
    out[4] = 10;
    out[7] = 7;
}
#endif

} // namespace

extern "C" {

__attribute__((visibility("default"))) void fakeScript(uint32_t neededBytes, uint32_t answer) {
    offered.clear();
    needed = neededBytes;
    status = answer;
}

__attribute__((visibility("default"))) const std::vector<uint32_t>* fakeOffered() {
    return &offered;
}

#ifndef FAKE_IPHLPAPI_WITHOUT_ENTRY
// Three adapters: down with an address, up without one, up with an IPv4 and two IPv6 addresses.
__attribute__((visibility("default"))) uint32_t
GetAdaptersAddresses(uint32_t family, uint32_t, void*, IP_ADAPTER_ADDRESSES* adapters, uint32_t* size) {
    offered.push_back(*size);
    if (family != 23)
        return 87;
    if (status != 0)
        return status;
    if (*size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    struct Layout {
        IP_ADAPTER_ADDRESSES adapter[3];
        IP_ADAPTER_UNICAST_ADDRESS unicast[4];
        uint8_t forms[4][28];
    };
    auto* l = reinterpret_cast<Layout*>(adapters);
    std::memset(l, 0, sizeof(*l));
    for (int i = 0; i < 4; ++i)
        l->unicast[i].Address.lpSockaddr = l->forms[i];
    ipv6Form(l->forms[0], 1);
    l->unicast[0].Address.iSockaddrLength = 28;
    l->adapter[0] = {
        sizeof(IP_ADAPTER_ADDRESSES), 2, &l->adapter[1], nullptr, &l->unicast[0], IfOperStatusDown, 2};
    l->adapter[1] = {sizeof(IP_ADAPTER_ADDRESSES), 3, &l->adapter[2], nullptr, nullptr, IfOperStatusUp, 3};
    ipv4Form(l->forms[1]);
    l->unicast[1].Address.iSockaddrLength = 16;
    ipv6Form(l->forms[2], 2);
    l->unicast[2].Address.iSockaddrLength = 28;
    ipv6Form(l->forms[3], 3);
    l->unicast[3].Address.iSockaddrLength = 28;
    l->unicast[1].Next = &l->unicast[2];
    l->unicast[2].Next = &l->unicast[3];
    l->adapter[2] = {sizeof(IP_ADAPTER_ADDRESSES), 4, nullptr, nullptr, &l->unicast[1], IfOperStatusUp, 9};
    return 0;
}
#endif
}
