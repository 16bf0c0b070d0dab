#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "platform/winsock/Winsock.h"
#include "transport/net/SResolver.h"

using namespace VantrelFramework;
using namespace VantrelFramework::NetSDK;

namespace {

// A scripted getaddrinfo: answers with the listed addresses (each with its IP protocol) or
// with an error code, and records what it was asked.
struct FakeLookup {
    struct Answer {
        const char* address;
        int protocol;
        uint16_t port;
    };
    static std::vector<Answer> answers;
    static int error;
    static int calls;
    static addrinfo lastHints;
    static std::string lastHost;
    static std::string lastService;

    static int call(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
        ++calls;
        lastHost = host != nullptr ? host : "(none)";
        lastService = service != nullptr ? service : "(none)";
        lastHints = *hints;
        *result = nullptr;
        if (error != 0)
            return error;
        // Builds the list from the system's own numeric lookups, so that freeaddrinfo frees it.
        addrinfo* head = nullptr;
        addrinfo** tail = &head;
        for (const Answer& answer : answers) {
            addrinfo numeric;
            std::memset(&numeric, 0, sizeof(numeric));
            numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
            numeric.ai_socktype = SOCK_DGRAM;
            addrinfo* one = nullptr;
            std::string port = std::to_string(answer.port);
            if (::getaddrinfo(answer.address, port.c_str(), &numeric, &one) != 0 || one == nullptr)
                continue;
            one->ai_protocol = answer.protocol;
            *tail = one;
            while (*tail != nullptr)
                tail = &(*tail)->ai_next;
        }
        *result = head;
        return 0;
    }
};

std::vector<FakeLookup::Answer> FakeLookup::answers;
int FakeLookup::error = 0;
int FakeLookup::calls = 0;
addrinfo FakeLookup::lastHints;
std::string FakeLookup::lastHost;
std::string FakeLookup::lastService;

class Resolver : public ::testing::Test {
protected:
    void SetUp() override {
        FakeLookup::answers.clear();
        FakeLookup::error = 0;
        FakeLookup::calls = 0;
        previous = Winsock::setGetAddrInfoCall(&FakeLookup::call);
    }
    void TearDown() override { Winsock::setGetAddrInfoCall(previous); }

    static std::vector<std::string> texts(const std::vector<SResolverEntry>& entries) {
        std::vector<std::string> result;
        for (const SResolverEntry& entry : entries)
            result.push_back(std::string(entry.endpoint.toText().cString()) + "/" +
                             std::to_string(static_cast<uint32_t>(entry.protocol)));
        return result;
    }

    Winsock::GetAddrInfoCall previous = nullptr;
    SLogCapture log;
};

} // namespace

TEST_F(Resolver, HostListIsOrderedIPv4FirstAndMerged) {
    FakeLookup::answers = {
        {"2001:db8::2", 6, 0}, {"10.0.0.9", 6, 0}, {"::1", 6, 0},
        {"10.0.0.1", 6, 0},    {"10.0.0.9", 6, 0}, {"10.0.0.1", 17, 0},
    };
    SResolver resolver(SNetProtocol::ANY);
    std::vector<SResolverEntry> entries;
    ASSERT_EQ(resolver.ResolveHost(SString("scanner.example"), entries), SNetResult::SUCCESS);
    // 10.0.0.1 came as TCP and UDP: any protocol; 10.0.0.9 twice as TCP stays TCP.
    std::vector<std::string> expected = {"10.0.0.1/0", "10.0.0.9/1", "[::1]/1", "[2001:db8::2]/1"};
    EXPECT_EQ(texts(entries), expected);
    EXPECT_EQ(FakeLookup::calls, 1);
    EXPECT_EQ(FakeLookup::lastHost, "scanner.example");
    EXPECT_EQ(FakeLookup::lastService, "(none)");
    EXPECT_EQ(FakeLookup::lastHints.ai_family, AF_UNSPEC);
    EXPECT_EQ(FakeLookup::lastHints.ai_flags, 0);
    EXPECT_EQ(FakeLookup::lastHints.ai_socktype, 0);

    SResolverEntry first;
    ASSERT_EQ(resolver.ResolveHost(SString("scanner.example"), first), SNetResult::SUCCESS);
    EXPECT_STREQ(first.endpoint.toText().cString(), "10.0.0.1");
}

TEST_F(Resolver, RequestedProtocolFiltersAndFillsIn) {
    FakeLookup::answers = {{"10.0.0.3", 17, 0}, {"10.0.0.2", 0, 0}, {"10.0.0.1", 6, 0}, {"10.0.0.4", 132, 0}};
    SResolver tcp(SNetProtocol::TCP);
    std::vector<SResolverEntry> entries;
    ASSERT_EQ(tcp.ResolveHost(SString("h"), entries), SNetResult::SUCCESS);
    // UDP is dropped, the protocol-less entry takes TCP, an unknown IP protocol is skipped.
    std::vector<std::string> expected = {"10.0.0.1/1", "10.0.0.2/1"};
    EXPECT_EQ(texts(entries), expected);
    EXPECT_EQ(FakeLookup::lastHints.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(FakeLookup::lastHints.ai_protocol, IPPROTO_TCP);

    SResolver udp6(SNetFamily::IPV6, SNetProtocol::UDP);
    FakeLookup::answers = {{"::5", 17, 0}};
    ASSERT_EQ(udp6.ResolveHost(SString("h"), entries), SNetResult::SUCCESS);
    EXPECT_EQ(FakeLookup::lastHints.ai_family, AF_INET6);
    EXPECT_EQ(FakeLookup::lastHints.ai_socktype, SOCK_DGRAM);
    EXPECT_EQ(FakeLookup::lastHints.ai_protocol, IPPROTO_UDP);

    SResolver v4(SNetFamily::IPV4);
    ASSERT_EQ(v4.ResolveHost(SString("h"), entries), SNetResult::SUCCESS);
    EXPECT_EQ(FakeLookup::lastHints.ai_family, AF_INET);
}

TEST_F(Resolver, LookupErrorsAreTranslatedAndLogged) {
    struct Case {
        int code;
        SNetResult result;
        int winsock;
    } cases[] = {
        {EAI_NONAME, SNetResult::ADDRESS_ERROR, 11001},   {EAI_SERVICE, SNetResult::ADDRESS_ERROR, 10109},
        {EAI_BADFLAGS, SNetResult::MISUSE, 10022},        {EAI_FAMILY, SNetResult::NOT_SUPPORTED, 10047},
        {EAI_SOCKTYPE, SNetResult::NOT_SUPPORTED, 10044}, {EAI_AGAIN, SNetResult::UNKNOWN, 11002},
        {EAI_FAIL, SNetResult::UNKNOWN, 11003},           {EAI_MEMORY, SNetResult::UNKNOWN, 8},
    };
    SResolver resolver(SNetProtocol::TCP);
    for (const Case& c : cases) {
        FakeLookup::error = c.code;
        log.clear();
        std::vector<SResolverEntry> entries(3);
        EXPECT_EQ(resolver.ResolveHost(SString("nowhere"), entries), c.result) << c.code;
        EXPECT_TRUE(entries.empty());
        std::string line =
            "[ERROR] NET ResolveInternal: getaddrinfo error: " + std::to_string(c.winsock) + "\r\n";
        EXPECT_EQ(log.texts("VF_NET_SDK"), std::vector<std::string>{line}) << c.code;
    }
    // An answer without a usable address.
    FakeLookup::error = 0;
    FakeLookup::answers = {{"10.0.0.1", 132, 0}};
    std::vector<SResolverEntry> entries;
    EXPECT_EQ(resolver.ResolveHost(SString("nowhere"), entries), SNetResult::ADDRESS_ERROR);
}

TEST_F(Resolver, TranslateResolveErrorTable) {
    struct Case {
        int code;
        SNetResult result;
    } cases[] = {
        {10022, SNetResult::MISUSE},        {10044, SNetResult::NOT_SUPPORTED},
        {10047, SNetResult::NOT_SUPPORTED}, {10109, SNetResult::ADDRESS_ERROR},
        {11001, SNetResult::ADDRESS_ERROR}, {11002, SNetResult::UNKNOWN},
        {10055, SNetResult::UNKNOWN},       {-1, SNetResult::UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateResolveError(c.code), c.result) << c.code;
}

TEST_F(Resolver, LiteralsAndEmptyTextsNeedNoLookup) {
    SResolver resolver(SNetProtocol::UDP);
    std::vector<SResolverEntry> entries;
    EXPECT_EQ(resolver.ResolveHost(SString(""), entries), SNetResult::MISUSE);
    ASSERT_EQ(resolver.ResolveHost(SString("127.0.0.1"), entries), SNetResult::SUCCESS);
    EXPECT_EQ(texts(entries), std::vector<std::string>{"127.0.0.1/2"});
    ASSERT_EQ(resolver.ResolveHost(SString("fe80::1%3"), entries), SNetResult::SUCCESS);
    EXPECT_EQ(texts(entries), std::vector<std::string>{"[fe80::1%3]/2"});
    ASSERT_EQ(resolver.ResolveHostService(SString("10.1.2.3"), SString("9400"), entries),
              SNetResult::SUCCESS);
    EXPECT_EQ(texts(entries), std::vector<std::string>{"10.1.2.3:9400/2"});
    EXPECT_EQ(resolver.ResolveHostService(SString(""), SString("80"), entries), SNetResult::MISUSE);
    EXPECT_EQ(resolver.ResolveHostService(SString("h"), SString(""), entries), SNetResult::MISUSE);
    std::vector<SServiceEntry> services;
    EXPECT_EQ(resolver.ResolveService(SString(""), services), SNetResult::MISUSE);
    EXPECT_EQ(FakeLookup::calls, 0);

    // A fixed family takes literals of that family only.
    SResolver v6(SNetFamily::IPV6);
    FakeLookup::error = EAI_NONAME;
    EXPECT_EQ(v6.ResolveHost(SString("127.0.0.1"), entries), SNetResult::ADDRESS_ERROR);
    EXPECT_EQ(FakeLookup::calls, 1);

    SAddrInfoHolder list;
    EXPECT_EQ(SResolver::ResolveInternal(SNetFamily::IPV4, false, SNetProtocol::ANY, SString(), SString(),
                                         false, false, list),
              SNetResult::MISUSE);
    EXPECT_TRUE(log.contains("VF_NET_SDK",
                             "[ERROR] NET ResolveInternal: either host_name or service_name must be "
                             "specified"));
}

TEST_F(Resolver, Services) {
    std::vector<SServiceEntry> services;
    SResolver any(SNetProtocol::TCP);
    ASSERT_EQ(any.ResolveService(SString("80"), services), SNetResult::SUCCESS);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].port, 80);
    EXPECT_EQ(services[0].ipv6, 0u);
    EXPECT_EQ(services[1].ipv6, 1u);
    EXPECT_EQ(services[1].protocol, SNetProtocol::TCP);
    SResolver v6(SNetFamily::IPV6);
    ASSERT_EQ(v6.ResolveService(SString("65535"), services), SNetResult::SUCCESS);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].ipv6, 1u);
    EXPECT_EQ(FakeLookup::calls, 0);

    // Port 0 and names go to the lookup, whose addresses are cleared.
    FakeLookup::answers = {{"::1", 6, 631}, {"127.0.0.1", 6, 631}, {"10.0.0.1", 6, 631}};
    ASSERT_EQ(any.ResolveService(SString("0"), services), SNetResult::SUCCESS);
    EXPECT_EQ(FakeLookup::lastHost, "(none)");
    EXPECT_EQ(FakeLookup::lastService, "0");
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].port, 631);
    EXPECT_EQ(services[0].ipv6, 0u);
    EXPECT_EQ(services[1].ipv6, 1u);

    SServiceEntry one;
    ASSERT_EQ(any.ResolveService(SString("ipp"), one), SNetResult::SUCCESS);
    EXPECT_EQ(one.port, 631);
}

TEST_F(Resolver, HostServiceSetsTheNumericFlags) {
    FakeLookup::answers = {{"10.0.0.1", 6, 80}};
    SResolver resolver(SNetProtocol::TCP);
    SResolverEntry entry;
    ASSERT_EQ(resolver.ResolveHostService(SString("10.0.0.1"), SString("http"), entry), SNetResult::SUCCESS);
    EXPECT_EQ(FakeLookup::lastHints.ai_flags, AI_NUMERICHOST);
    EXPECT_STREQ(entry.endpoint.toText().cString(), "10.0.0.1:80");
    ASSERT_EQ(resolver.ResolveHostService(SString("host"), SString("80"), entry), SNetResult::SUCCESS);
    EXPECT_EQ(FakeLookup::lastHints.ai_flags, AI_NUMERICSERV);
    ASSERT_EQ(resolver.ResolveHostService(SString("host"), SString("http"), entry), SNetResult::SUCCESS);
    EXPECT_EQ(FakeLookup::lastHints.ai_flags, 0);
}

TEST(ResolverSystem, LocalhostGivesTheIPv4LoopbackFirst) {
    SResolver resolver(SNetProtocol::TCP);
    SResolverEntry entry;
    ASSERT_EQ(resolver.ResolveHost(SString("localhost"), entry), SNetResult::SUCCESS);
    EXPECT_STREQ(entry.endpoint.toText().cString(), "127.0.0.1");
    EXPECT_EQ(entry.protocol, SNetProtocol::TCP);
}

TEST(ResolverSystem, ReverseLookupOfLoopback) {
    SString host;
    SString service;
    SEndpoint endpoint(SIPAddress::loopback(false), 80);
    EXPECT_EQ(SResolver::Resolve(endpoint, false, nullptr, nullptr), SNetResult::MISUSE);
    ASSERT_EQ(SResolver::Resolve(endpoint, false, nullptr, &service), SNetResult::SUCCESS);
    EXPECT_FALSE(service.isEmpty());
    ASSERT_EQ(SResolver::Resolve(SIPAddress::loopback(false), true, host), SNetResult::SUCCESS);
    EXPECT_FALSE(host.isEmpty());
    SString name;
    EXPECT_EQ(getHostName(name), SNetResult::SUCCESS);
    EXPECT_FALSE(name.isEmpty());
}
