#include "transport/net/SResolver.h"

#include <cstring>
#include <map>
#include <new>

#include "framework/text/TextConversion.h"
#include "platform/winsock/Winsock.h"
#include "transport/net/NetLog.h"

namespace VantrelFramework {
namespace NetSDK {

namespace {

struct EndpointLess {
    bool operator()(const SEndpoint& a, const SEndpoint& b) const { return a < b; }
};

using EntrySet = std::map<SEndpoint, SNetProtocol, EndpointLess>;

bool protocolOf(int ipProtocol, SNetProtocol& protocol) {
    switch (ipProtocol) {
    case 0:
        protocol = SNetProtocol::ANY;
        return true;
    case 6:
        protocol = SNetProtocol::TCP;
        return true;
    case 17:
        protocol = SNetProtocol::UDP;
        return true;
    default:
        return false;
    }
}

// The address-info list as an ordered set of endpoints, merged as the lookup's protocols allow.
void collect(const addrinfo* list, SNetProtocol requested, bool clearAddress, EntrySet& set) {
    for (const addrinfo* element = list; element != nullptr; element = element->ai_next) {
        if (element->ai_addr == nullptr || element->ai_addrlen == 0)
            continue;
        SNetProtocol protocol;
        if (!protocolOf(element->ai_protocol, protocol))
            continue;
        if (requested != SNetProtocol::ANY && protocol != SNetProtocol::ANY && protocol != requested)
            continue;
        uint8_t raw[SEndpoint::kRawSize];
        int length = 0;
        winsockAddressFromNative(element->ai_addr, element->ai_addrlen, raw, length);
        SEndpoint endpoint;
        if (length <= 0 || !SEndpoint::fromRaw(raw, static_cast<uint32_t>(length), endpoint))
            continue;
        if (clearAddress)
            endpoint = SEndpoint(endpoint.port(), endpoint.isIPv6());
        EntrySet::iterator found = set.find(endpoint);
        if (found == set.end()) {
            set.emplace(endpoint, protocol == SNetProtocol::ANY ? requested : protocol);
        } else if (requested == SNetProtocol::ANY &&
                   (protocol == SNetProtocol::ANY || protocol != found->second)) {
            found->second = SNetProtocol::ANY;
        }
    }
}

void toEntries(const EntrySet& set, std::vector<SResolverEntry>& entries) {
    entries.reserve(set.size());
    for (const auto& item : set) {
        SResolverEntry entry;
        entry.endpoint = item.first;
        entry.protocol = item.second;
        entries.push_back(entry);
    }
}

} // namespace

SLogger* netLogger() {
    static SLogChannel channel("VF_NET_SDK");
    return channel.logger();
}

SResolver::SResolver(SNetFamily family)
    : m_family(family)
    , m_familyFixed(true)
    , m_protocol(SNetProtocol::ANY) {}

SResolver::SResolver(SNetProtocol protocol)
    : m_family(SNetFamily::IPV4)
    , m_familyFixed(false)
    , m_protocol(protocol) {}

SResolver::SResolver(SNetFamily family, SNetProtocol protocol)
    : m_family(family)
    , m_familyFixed(true)
    , m_protocol(protocol) {}

bool SResolver::parseLiteral(const SString& host, SIPAddress& address) const {
    if (m_familyFixed)
        return SIPAddress::parse(host, m_family == SNetFamily::IPV6, address);
    return SIPAddress::parse(host, address);
}

bool SResolver::numericPort(const SString& service, uint16_t& port) const {
    uint32_t value = parseUnsigned(service.cString(), 0, 10);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

SNetResult SResolver::ResolveInternal(SNetFamily family, bool familyFixed, SNetProtocol protocol,
                                      const SString& host, const SString& service, bool numericHost,
                                      bool numericService, SAddrInfoHolder& list) {
    bool hasHost = !host.isEmpty();
    bool hasService = !service.isEmpty();
    if (!hasHost && !hasService) {
        logPrint(netLogger(),
                 "[ERROR] NET ResolveInternal: either host_name or service_name must be specified");
        return SNetResult::MISUSE;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    if (hasHost && numericHost)
        hints.ai_flags |= WS_AI_NUMERICHOST;
    if (hasService && numericService)
        hints.ai_flags |= WS_AI_NUMERICSERV;
    hints.ai_family = !familyFixed ? WS_AF_UNSPEC : (family == SNetFamily::IPV6 ? WS_AF_INET6 : WS_AF_INET);
    if (protocol == SNetProtocol::TCP) {
        hints.ai_socktype = WS_SOCK_STREAM;
        hints.ai_protocol = WS_IPPROTO_TCP;
    } else if (protocol == SNetProtocol::UDP) {
        hints.ai_socktype = WS_SOCK_DGRAM;
        hints.ai_protocol = WS_IPPROTO_UDP;
    }
    addrinfo* result = nullptr;
    int code = Winsock::getaddrinfo(hasHost ? host.cString() : nullptr,
                                    hasService ? service.cString() : nullptr, &hints, &result);
    if (code != 0) {
        logPrint(netLogger(), "[ERROR] NET ResolveInternal: getaddrinfo error: %d",
                 static_cast<int32_t>(code));
        return translateResolveError(code);
    }
    list.reset(result);
    return SNetResult::SUCCESS;
}

SNetResult SResolver::ResolveHost(const SString& host, std::vector<SResolverEntry>& entries) const {
    entries.clear();
    if (host.isEmpty())
        return SNetResult::MISUSE;
    try {
        SIPAddress address;
        if (parseLiteral(host, address)) {
            SResolverEntry entry;
            entry.endpoint = SEndpoint(address, 0);
            entry.protocol = m_protocol;
            entries.push_back(entry);
            return SNetResult::SUCCESS;
        }
        SAddrInfoHolder list;
        SNetResult result =
            ResolveInternal(m_family, m_familyFixed, m_protocol, host, SString(), false, false, list);
        if (result != SNetResult::SUCCESS)
            return result;
        EntrySet set;
        collect(list.value(), m_protocol, false, set);
        toEntries(set, entries);
    } catch (const std::bad_alloc&) {
        entries.clear();
        return SNetResult::UNKNOWN;
    }
    return entries.empty() ? SNetResult::ADDRESS_ERROR : SNetResult::SUCCESS;
}

SNetResult SResolver::ResolveHost(const SString& host, SResolverEntry& entry) const {
    std::vector<SResolverEntry> entries;
    SNetResult result = ResolveHost(host, entries);
    if (result == SNetResult::SUCCESS)
        entry = entries.front();
    return result;
}

SNetResult SResolver::ResolveService(const SString& service, std::vector<SServiceEntry>& entries) const {
    entries.clear();
    if (service.isEmpty())
        return SNetResult::MISUSE;
    try {
        uint16_t port = 0;
        if (numericPort(service, port)) {
            SServiceEntry entry;
            entry.port = port;
            entry.protocol = m_protocol;
            if (!m_familyFixed || m_family == SNetFamily::IPV4) {
                entry.ipv6 = 0;
                entries.push_back(entry);
            }
            if (!m_familyFixed || m_family == SNetFamily::IPV6) {
                entry.ipv6 = 1;
                entries.push_back(entry);
            }
            return SNetResult::SUCCESS;
        }
        SAddrInfoHolder list;
        SNetResult result =
            ResolveInternal(m_family, m_familyFixed, m_protocol, SString(), service, false, false, list);
        if (result != SNetResult::SUCCESS)
            return result;
        EntrySet set;
        collect(list.value(), m_protocol, true, set);
        for (const auto& item : set) {
            SServiceEntry entry;
            entry.port = item.first.port();
            entry.ipv6 = item.first.isIPv6() ? 1 : 0;
            entry.protocol = item.second;
            entries.push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
        return SNetResult::UNKNOWN;
    }
    return entries.empty() ? SNetResult::ADDRESS_ERROR : SNetResult::SUCCESS;
}

SNetResult SResolver::ResolveService(const SString& service, SServiceEntry& entry) const {
    std::vector<SServiceEntry> entries;
    SNetResult result = ResolveService(service, entries);
    if (result == SNetResult::SUCCESS)
        entry = entries.front();
    return result;
}

SNetResult SResolver::ResolveHostService(const SString& host, const SString& service,
                                         std::vector<SResolverEntry>& entries) const {
    entries.clear();
    if (host.isEmpty() || service.isEmpty())
        return SNetResult::MISUSE;
    try {
        SIPAddress address;
        uint16_t port = 0;
        bool literal = parseLiteral(host, address);
        bool numeric = numericPort(service, port);
        if (literal && numeric) {
            SResolverEntry entry;
            entry.endpoint = SEndpoint(address, port);
            entry.protocol = m_protocol;
            entries.push_back(entry);
            return SNetResult::SUCCESS;
        }
        SAddrInfoHolder list;
        SNetResult result =
            ResolveInternal(m_family, m_familyFixed, m_protocol, host, service, literal, numeric, list);
        if (result != SNetResult::SUCCESS)
            return result;
        EntrySet set;
        collect(list.value(), m_protocol, false, set);
        toEntries(set, entries);
    } catch (const std::bad_alloc&) {
        entries.clear();
        return SNetResult::UNKNOWN;
    }
    return entries.empty() ? SNetResult::ADDRESS_ERROR : SNetResult::SUCCESS;
}

SNetResult SResolver::ResolveHostService(const SString& host, const SString& service,
                                         SResolverEntry& entry) const {
    std::vector<SResolverEntry> entries;
    SNetResult result = ResolveHostService(host, service, entries);
    if (result == SNetResult::SUCCESS)
        entry = entries.front();
    return result;
}

SNetResult SResolver::Resolve(const SEndpoint& endpoint, bool fullName, SString* host, SString* service) {
    if (host == nullptr && service == nullptr)
        return SNetResult::MISUSE;
    int flags = 0;
    if (host == nullptr)
        flags |= WS_NI_NUMERICHOST;
    if (service == nullptr)
        flags |= WS_NI_NUMERICSERV;
    if (!fullName)
        flags |= WS_NI_NOFQDN;
    char hostText[1025];
    char serviceText[32];
    hostText[0] = 0;
    serviceText[0] = 0;
    int code = Winsock::getnameinfo(endpoint.raw(), static_cast<int>(endpoint.length()), hostText,
                                    sizeof(hostText), serviceText, sizeof(serviceText), flags);
    if (code != 0) {
        logPrint(netLogger(), "[ERROR] NET SResolver::Resolve: getnameinfo error: %d",
                 static_cast<int32_t>(code));
        return translateResolveError(code);
    }
    if (host != nullptr && !host->setText(hostText))
        return SNetResult::UNKNOWN;
    if (service != nullptr && !service->setText(serviceText))
        return SNetResult::UNKNOWN;
    return SNetResult::SUCCESS;
}

SNetResult SResolver::Resolve(const SIPAddress& address, bool fullName, SString& host) {
    return Resolve(SEndpoint(address, 0), fullName, &host, nullptr);
}

SNetResult getHostName(SString& name) {
    char text[1024];
    if (Winsock::gethostname(text, sizeof(text)) != 0)
        return SNetResult::UNKNOWN;
    return name.setText(text) ? SNetResult::SUCCESS : SNetResult::UNKNOWN;
}

SNetResult translateResolveError(int code) {
    switch (code) {
    case WSAEINVAL:
        return SNetResult::MISUSE;
    case WSAESOCKTNOSUPPORT:
    case WSAEAFNOSUPPORT:
        return SNetResult::NOT_SUPPORTED;
    case WSATYPE_NOT_FOUND:
    case WSAHOST_NOT_FOUND:
        return SNetResult::ADDRESS_ERROR;
    default:
        return SNetResult::UNKNOWN;
    }
}

void freeAddressInfo(addrinfo* list) {
    if (list != nullptr)
        Winsock::freeaddrinfo(list);
}

} // namespace NetSDK
} // namespace VantrelFramework
