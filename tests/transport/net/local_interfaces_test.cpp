#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "framework/log/SLogCapture.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/winsock/Winsock.h"
#include "transport/net/SLocalInterfaces.h"

using namespace VantrelFramework;
using namespace VantrelFramework::NetSDK;

namespace {

std::string describe(const SLocalInterface& entry) {
    return std::string(entry.address.toText(true).cString()) + "/" + entry.netmask.toText(true).cString() +
           "#" + std::to_string(entry.interfaceIndex);
}

// What the system itself lists as up, in the same form.
std::set<std::string> systemIPv4() {
    std::set<std::string> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET || (e->ifa_flags & IFF_UP) == 0)
            continue;
        uint8_t a[4], m[4];
        std::memcpy(a, &reinterpret_cast<sockaddr_in*>(e->ifa_addr)->sin_addr, 4);
        std::memcpy(m, &reinterpret_cast<sockaddr_in*>(e->ifa_netmask)->sin_addr, 4);
        SLocalInterface entry;
        entry.address = SIPAddress::fromIPv4Bytes(a);
        entry.netmask = SIPAddress::fromIPv4Bytes(m);
        result.insert(describe(entry));
    }
    freeifaddrs(list);
    return result;
}

// "iphlpapi.dll" is looked for beside the host executable: the platform's library by default.
void useIpHelperIn(const std::string& folder) {
    setenv("QX_HOST_EXE", (folder + "/host").c_str(), 1);
}

struct PlatformIpHelper : ::testing::Environment {
    void SetUp() override { useIpHelperIn(QX_IPHLPAPI_DIR); }
};
const auto* const platformIpHelper = ::testing::AddGlobalTestEnvironment(new PlatformIpHelper);

} // namespace

TEST(LocalInterfaces, LoopbackInBothFamilies) {
    std::vector<SLocalInterface> list(2);
    ASSERT_EQ(GetLocalInterfaces(list), SNetResult::SUCCESS);
    std::vector<std::string> texts;
    size_t firstIPv6 = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        texts.push_back(describe(list[i]));
        if (list[i].address.isIPv6() && firstIPv6 == list.size())
            firstIPv6 = i;
        // IPv4 entries first, then IPv6 ones.
        if (i > firstIPv6) {
            EXPECT_TRUE(list[i].address.isIPv6()) << texts.back();
        }
    }
    const std::string lo4 = "127.0.0.1/255.0.0.0#0";
    const std::string lo6 = "::1/::#" + std::to_string(if_nametoindex("lo"));
    EXPECT_NE(std::find(texts.begin(), texts.end(), lo4), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), lo6), texts.end());
}

TEST(LocalInterfaces, EachFamilyAlone) {
    std::vector<SLocalInterface> v4;
    ASSERT_EQ(GetLocalInterfaces(false, v4), SNetResult::SUCCESS);
    std::set<std::string> seen;
    for (const SLocalInterface& entry : v4) {
        EXPECT_FALSE(entry.address.isIPv6());
        EXPECT_EQ(entry.interfaceIndex, 0u);
        seen.insert(describe(entry));
    }
    // Every interface that is up, however many records that takes.
    EXPECT_EQ(seen, systemIPv4());

    std::vector<SLocalInterface> v6(1);
    ASSERT_EQ(GetLocalInterfaces(true, v6), SNetResult::SUCCESS);
    ASSERT_FALSE(v6.empty());
    for (const SLocalInterface& entry : v6) {
        EXPECT_TRUE(entry.address.isIPv6());
        EXPECT_TRUE(entry.netmask.isIPv6());
        EXPECT_TRUE(entry.netmask.isUnspecified());
        EXPECT_NE(entry.interfaceIndex, 0u);
    }

    // The per-family forms append.
    std::vector<SLocalInterface> both = v4;
    ASSERT_EQ(GetLocalInterfacesV6(both), SNetResult::SUCCESS);
    EXPECT_EQ(both.size(), v4.size() + v6.size());
}

TEST(InterfaceListRequest, TooSmallABufferIsRefused) {
    SOCKET socket = WSASocketA(WS_AF_INET, WS_SOCK_DGRAM, 0, nullptr, 0, 0);
    ASSERT_NE(socket, INVALID_SOCKET);
    uint8_t records[76 * 64];
    uint32_t returned = 0;
    ASSERT_EQ(WSAIoctl(socket, SIO_GET_INTERFACE_LIST, nullptr, 0, records, sizeof(records), &returned,
                       nullptr, nullptr),
              0);
    ASSERT_GT(returned, 0u);
    EXPECT_EQ(returned % 76, 0u);
    EXPECT_EQ(WSAIoctl(socket, SIO_GET_INTERFACE_LIST, nullptr, 0, records, returned - 1, &returned, nullptr,
                       nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSAIoctl(socket, 0x1234, nullptr, 0, records, sizeof(records), &returned, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(socket);
}

TEST(NetModule, CountsItsUsersAndStartsWinsockOnce) {
    uint32_t* counter = socketLibraryRefCount();
    ASSERT_NE(counter, nullptr);
    const uint32_t users = *counter;
    const uint32_t startups = winsockStartupCount();
    {
        SNetModule first;
        EXPECT_EQ(*counter, users + 1);
        SNetModule second;
        EXPECT_EQ(*counter, users + 2);
        // Only the first user starts Winsock.
        EXPECT_EQ(winsockStartupCount(), startups + (users == 0 ? 1u : 0u));
    }
    EXPECT_EQ(*counter, users);
    EXPECT_EQ(winsockStartupCount(), startups);

    EXPECT_TRUE(startupSockets());
    EXPECT_EQ(winsockStartupCount(), startups + 1);
    EXPECT_EQ(cleanupSockets(), 0);
    EXPECT_EQ(winsockStartupCount(), startups);
}

TEST(NetModule, CleanupWithoutStartupFails) {
    uint32_t outstanding = winsockStartupCount();
    for (uint32_t i = 0; i < outstanding; ++i)
        ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data{0, 0};
    for (uint32_t i = 0; i < outstanding; ++i)
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(data.wVersion, outstanding > 0 ? 0x0202 : 0);
    EXPECT_EQ(winsockStartupCount(), outstanding);
}

namespace {

// A scripted interface-list request: too small a buffer until it holds `needed` bytes.
struct FakeInterfaceList {
    static std::vector<uint32_t> sizes;
    static uint32_t needed;
    static int error;
    static uint32_t claimed; // bytes reported back; 0 = what was written
    static std::vector<std::vector<uint8_t>> records;

    static int request(SOCKET, uint32_t command, const void*, uint32_t, void* out, uint32_t outSize,
                       uint32_t* returned, void*, void*) {
        EXPECT_EQ(command, SIO_GET_INTERFACE_LIST);
        sizes.push_back(outSize);
        if (error != 0) {
            WSASetLastError(error);
            return SOCKET_ERROR;
        }
        if (outSize < needed) {
            WSASetLastError(WSAEFAULT);
            return SOCKET_ERROR;
        }
        uint8_t* at = static_cast<uint8_t*>(out);
        for (const std::vector<uint8_t>& record : records) {
            std::memcpy(at, record.data(), 76);
            at += 76;
        }
        *returned = claimed != 0 ? claimed : static_cast<uint32_t>(records.size() * 76);
        return 0;
    }

    // flags, then the address and net-mask slots in the AF_INET form (family word given).
    static std::vector<uint8_t> record(uint32_t flags, uint32_t address, uint32_t mask, uint16_t family = 2) {
        std::vector<uint8_t> r(76, 0);
        std::memcpy(r.data(), &flags, 4);
        for (int slot : {4, 52}) {
            std::memcpy(r.data() + slot, &family, 2);
            uint32_t value = slot == 4 ? address : mask;
            for (int i = 0; i < 4; ++i)
                r[slot + 4 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
        return r;
    }
};

std::vector<uint32_t> FakeInterfaceList::sizes;
uint32_t FakeInterfaceList::needed = 0;
int FakeInterfaceList::error = 0;
uint32_t FakeInterfaceList::claimed = 0;
std::vector<std::vector<uint8_t>> FakeInterfaceList::records;

class InterfaceListSeam : public ::testing::Test {
protected:
    void SetUp() override {
        FakeInterfaceList::sizes.clear();
        FakeInterfaceList::error = 0;
        FakeInterfaceList::claimed = 0;
        FakeInterfaceList::records = {
            FakeInterfaceList::record(1 | 2, 0x0A010203, 0xFFFF0000), // up
            FakeInterfaceList::record(2, 0x0A090909, 0xFF000000),     // down
            FakeInterfaceList::record(1, 0x0A050505, 0xFF000000, 23), // not an IPv4 form
            FakeInterfaceList::record(1 | 4, 0x7F000001, 0xFF000000), // up, loopback
        };
        FakeInterfaceList::needed = 4 * 76;
        previous = setInterfaceListRequest(&FakeInterfaceList::request);
    }
    void TearDown() override { setInterfaceListRequest(previous); }
    SInterfaceListRequest previous = nullptr;
};

} // namespace

TEST_F(InterfaceListSeam, BufferDoublesUntilTheListFitsAndDownInterfacesAreLeftOut) {
    std::vector<SLocalInterface> list;
    ASSERT_EQ(GetLocalInterfacesV4(list), SNetResult::SUCCESS);
    EXPECT_EQ(FakeInterfaceList::sizes, (std::vector<uint32_t>{76, 152, 304}));
    std::vector<std::string> texts;
    for (const SLocalInterface& entry : list)
        texts.push_back(describe(entry));
    EXPECT_EQ(texts, (std::vector<std::string>{"10.1.2.3/255.255.0.0#0", "127.0.0.1/255.0.0.0#0"}));
}

TEST_F(InterfaceListSeam, DoublingStopsAtOneMebibyte) {
    FakeInterfaceList::needed = 0xFFFFFFFF;
    std::vector<SLocalInterface> list;
    EXPECT_EQ(GetLocalInterfacesV4(list), SNetResult::UNKNOWN);
    ASSERT_FALSE(FakeInterfaceList::sizes.empty());
    EXPECT_LE(FakeInterfaceList::sizes.back(), 1024u * 1024u);
    EXPECT_GT(FakeInterfaceList::sizes.back() * 2, 1024u * 1024u);
    EXPECT_TRUE(list.empty());
}

TEST_F(InterfaceListSeam, OtherFailuresAndOverstatedCounts) {
    FakeInterfaceList::error = WSAENETDOWN;
    std::vector<SLocalInterface> list;
    EXPECT_EQ(GetLocalInterfaces(list), SNetResult::UNKNOWN);
    EXPECT_EQ(FakeInterfaceList::sizes.size(), 1u);
    EXPECT_TRUE(list.empty());

    // A request that claims more than the buffer holds yields only what the buffer holds.
    FakeInterfaceList::error = 0;
    FakeInterfaceList::needed = 76;
    FakeInterfaceList::records.resize(1);
    FakeInterfaceList::claimed = 76 * 1000;
    ASSERT_EQ(GetLocalInterfacesV4(list), SNetResult::SUCCESS);
    EXPECT_EQ(list.size(), 1u);
}

namespace {

using FakeScript = void (*)(uint32_t needed, uint32_t status);
using FakeOffered = const std::vector<uint32_t>* (*)();

class IpHelperLibrary : public ::testing::Test {
protected:
    void TearDown() override { useIpHelperIn(QX_IPHLPAPI_DIR); }
    SLogCapture log;
};

} // namespace

TEST_F(IpHelperLibrary, MissingLibraryOrEntryIsLoggedAndFails) {
    struct Row {
        const char* folder;
        const char* line;
    } rows[] = {
        {"", "[ERROR] NET GetLocalInterfacesV6: unable to load iphlpapi.dll\r\n"},
        {"/noentry", "[ERROR] NET GetLocalInterfacesV6: GetAdaptersAddresses not found in iphlpapi.dll\r\n"},
    };
    for (const Row& row : rows) {
        SLogCapture rowLog;
        useIpHelperIn(std::string(QX_IPHLPAPI_FAKE_DIR) + row.folder);
        std::vector<SLocalInterface> list(3);
        EXPECT_EQ(GetLocalInterfaces(true, list), SNetResult::UNKNOWN) << row.line;
        EXPECT_TRUE(list.empty()) << row.line;
        EXPECT_EQ(rowLog.texts("VF_NET_SDK"), std::vector<std::string>{row.line});
    }
}

TEST_F(IpHelperLibrary, BufferDoublesFromTheFirstSizeAndOnlyUpAdaptersGiveIPv6Entries) {
    const std::string folder = std::string(QX_IPHLPAPI_FAKE_DIR) + "/scripted";
    useIpHelperIn(folder);
    // Held open so that the script and the record of sizes outlive each call's own load.
    HMODULE fake = LoadLibraryA((folder + "/iphlpapi.dll").c_str());
    ASSERT_NE(fake, nullptr);
    auto script = reinterpret_cast<FakeScript>(GetProcAddress(fake, "fakeScript"));
    auto offered = reinterpret_cast<FakeOffered>(GetProcAddress(fake, "fakeOffered"));
    ASSERT_NE(script, nullptr);
    ASSERT_NE(offered, nullptr);

    script(5000, 0);
    std::vector<SLocalInterface> list;
    ASSERT_EQ(GetLocalInterfaces(true, list), SNetResult::SUCCESS);
    EXPECT_EQ(*offered(), (std::vector<uint32_t>{1440, 2880, 5760}));
    std::vector<std::string> texts;
    for (const SLocalInterface& entry : list)
        texts.push_back(describe(entry));
    EXPECT_EQ(texts, (std::vector<std::string>{"fe80::2/::#9", "fe80::3/::#9"}));
    EXPECT_TRUE(log.texts("VF_NET_SDK").empty());

    // A list that never fits stops doubling at 1 MiB and reports the overflow.
    script(0xFFFFFFFF, 0);
    list.clear();
    EXPECT_EQ(GetLocalInterfacesV6(list), SNetResult::UNKNOWN);
    EXPECT_LE(offered()->back(), 1024u * 1024u);
    EXPECT_GT(offered()->back() * 2, 1024u * 1024u);
    EXPECT_TRUE(log.contains("VF_NET_SDK", "GetAdaptersAddresses failed with 111"));

    script(5000, 87);
    EXPECT_EQ(GetLocalInterfacesV6(list), SNetResult::UNKNOWN);
    EXPECT_EQ(offered()->size(), 1u);
    EXPECT_TRUE(
        log.contains("VF_NET_SDK", "[ERROR] NET GetLocalInterfacesV6: GetAdaptersAddresses failed with 87"));
    EXPECT_TRUE(list.empty());
    FreeLibrary(fake);
}
