#pragma once

#include <cstdint>
#include <vector>

#include "framework/memory/SHandleHolder.h"
#include "framework/strings/SString.h"
#include "transport/net/SEndpoint.h"
#include "transport/net/SNetResult.h"

namespace VantrelFramework {
namespace NetSDK {

enum class SNetFamily : uint32_t { IPV4 = 0, IPV6 = 1 };
enum class SNetProtocol : uint32_t { ANY = 0, TCP = 1, UDP = 2 };

struct SResolverEntry {
    SEndpoint endpoint;
    SNetProtocol protocol = SNetProtocol::ANY;
};

struct SServiceEntry {
    uint16_t port = 0; // host order
    uint32_t ipv6 = 0;
    SNetProtocol protocol = SNetProtocol::ANY;
};

// Host and service names to endpoints: literal addresses and numeric ports without a lookup,
// everything else through getaddrinfo. Lists come out ordered (every IPv4 endpoint first, in
// ascending order) and without duplicates; every list output is cleared first.
class SResolver {
public:
    explicit SResolver(SNetFamily family);
    explicit SResolver(SNetProtocol protocol);
    SResolver(SNetFamily family, SNetProtocol protocol);

    SNetResult ResolveHost(const SString& host, std::vector<SResolverEntry>& entries) const;
    SNetResult ResolveHost(const SString& host, SResolverEntry& entry) const;
    SNetResult ResolveService(const SString& service, std::vector<SServiceEntry>& entries) const;
    SNetResult ResolveService(const SString& service, SServiceEntry& entry) const;
    SNetResult ResolveHostService(const SString& host, const SString& service,
                                  std::vector<SResolverEntry>& entries) const;
    SNetResult ResolveHostService(const SString& host, const SString& service, SResolverEntry& entry) const;

    // Reverse lookup; either output may be null, not both.
    static SNetResult Resolve(const SEndpoint& endpoint, bool fullName, SString* host, SString* service);
    static SNetResult Resolve(const SIPAddress& address, bool fullName, SString& host);

    static SNetResult ResolveInternal(SNetFamily family, bool familyFixed, SNetProtocol protocol,
                                      const SString& host, const SString& service, bool numericHost,
                                      bool numericService, SAddrInfoHolder& list);

    SNetFamily family() const { return m_family; }
    bool familyFixed() const { return m_familyFixed; }
    SNetProtocol protocol() const { return m_protocol; }

private:
    bool parseLiteral(const SString& host, SIPAddress& address) const;
    bool numericPort(const SString& service, uint16_t& port) const;

    SNetFamily m_family;
    bool m_familyFixed;
    SNetProtocol m_protocol;
};

SNetResult getHostName(SString& name);
// getaddrinfo/getnameinfo codes in their Winsock values.
SNetResult translateResolveError(int code);
void freeAddressInfo(addrinfo* list);

} // namespace NetSDK
} // namespace VantrelFramework
