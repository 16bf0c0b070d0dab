#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/net/SEndpoint.h"
#include "transport/net/SIPAddress.h"

using namespace VantrelFramework;
using namespace VantrelFramework::NetSDK;

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

SIPAddress parsed(const char* text) {
    SIPAddress address;
    EXPECT_TRUE(SIPAddress::parse(SString(text), address)) << text;
    return address;
}

SIPAddress v4(uint32_t value) {
    return SIPAddress::fromIPv4Value(value);
}

} // namespace

struct IPv4Case {
    const char* text;
    bool strict;
    bool ok;
    const char* bytes; // hex of the 4 bytes when ok
};

TEST(IPv4Text, ParsesTheClassicFormsAndRefusesTheRest) {
    const IPv4Case cases[] = {
        {"192.168.1.1", true, true, "c0a80101"},
        {"0.0.0.0", true, true, "00000000"},
        {"255.255.255.255", true, true, "ffffffff"},
        {"09.1.1.1", true, true, "09010101"},
        {"1.2.3.4 trailing text", true, true, "01020304"},
        {"1.2.3.4\tx", true, true, "01020304"},
        {"010.1.1.1", true, false, nullptr},
        {"0x7f.0.0.1", true, false, nullptr},
        {"1.2.3", true, false, nullptr},
        {"1.2.3.4.", true, false, nullptr},
        {"1.2.3.4.5", true, false, nullptr},
        {"256.1.1.1", true, false, nullptr},
        {"1.2.3.4x", true, false, nullptr},
        {"", true, false, nullptr},
        {".1.2.3", true, false, nullptr},
        {"1..2.3", true, false, nullptr},
        {"a.b.c.d", true, false, nullptr},
        {"-1.2.3.4", true, false, nullptr},
        // Non-strict: the classic shorter forms, hexadecimal and octal parts.
        {"0x7f.1", false, true, "7f000001"},
        {"1.2.3.4 more", false, true, "01020304"},
        {"0x7f000001", false, true, "7f000001"},
        {"2130706433", false, true, "7f000001"},
        {"017.1.1.1", false, true, "0f010101"},
        {"10.0x10203", false, true, "0a010203"},
        {"10.1.0xffff", false, true, "0a01ffff"},
        {"10.1.0x10000", false, false, nullptr},
        {"10.0x1000000", false, false, nullptr},
        {"08.1.1.1", false, false, nullptr},
        {"0x", false, true, "00000000"},
        {"4294967295", false, true, "ffffffff"},
        // Values past 32 bits fail instead of wrapping.
        {"4294967296", false, false, nullptr},
        {"99999999999", false, false, nullptr},
        {"0x100000000", false, false, nullptr},
        {"0x1ffffffff.1", false, false, nullptr},
        {"040000000000", false, false, nullptr},
        {"4294967297.1.1.1", true, false, nullptr},
        {"1.4294967553.1.1", true, false, nullptr},
    };
    for (const IPv4Case& c : cases) {
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        bool ok = parseIPv4Text(c.strict, c.text, out);
        EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\" strict " << c.strict;
        if (ok && c.ok) {
            EXPECT_EQ(hex(out, 4), c.bytes) << c.text;
        }
    }
}

struct IPv6Case {
    const char* text;
    bool ok;
    const char* bytes;
};

TEST(IPv6Text, ParsesTheStandardFormAndRefusesTheRest) {
    const IPv6Case cases[] = {
        {"::", true, "00000000000000000000000000000000"},
        {"::1", true, "00000000000000000000000000000001"},
        {"1::", true, "00010000000000000000000000000000"},
        {"::ffff:1.2.3.4", true, "00000000000000000000ffff01020304"},
        {"::1.2.3.4", true, "00000000000000000000000001020304"},
        {"2001:db8::1:0:0:1", true, "20010db8000000000001000000000001"},
        {"2001:DB8:0:0:0:0:0:1", true, "20010db8000000000000000000000001"},
        {"1:2:3:4:5:6:7:8", true, "00010002000300040005000600070008"},
        {"1:2:3:4:5:6:1.2.3.4", true, "00010002000300040005000601020304"},
        {"fe80::00001", true, "fe800000000000000000000000000001"},
        {"ffff::ffff", true, "ffff000000000000000000000000ffff"},
        {"1::2::3", false, nullptr},
        {":1::", false, nullptr},
        {":1:2:3:4:5:6:7", false, nullptr},
        {"1:2:3:4:5:6:7:8:9", false, nullptr},
        {"1:2:3:4:5:6:7", false, nullptr},
        {"1:2:3:4:5:6:7:8::", false, nullptr},
        {"::1:2:3:4:5:6:7:8", false, nullptr},
        {"1:2:3:4:5:6:7:", false, nullptr},
        {"1:", false, nullptr},
        {":::", false, nullptr},
        {"1:::2", false, nullptr},
        {"10000::", false, nullptr},
        {"fffff::", false, nullptr},
        // A long run of digits must not wrap around into a small group value.
        {"100000000000001::", false, nullptr},
        {"1:2:3:4:5:6:7:1.2.3.4", false, nullptr},
        {"::1.2.3", false, nullptr},
        {"::01.2.3.4", false, nullptr},
        {"::1.2.3.4:5", false, nullptr},
        {"1:g::", false, nullptr},
        {"[::1]", false, nullptr},
        {"", false, nullptr},
        {"1.2.3.4", false, nullptr},
    };
    for (const IPv6Case& c : cases) {
        uint8_t out[16];
        std::memset(out, 0xAA, sizeof(out));
        bool ok = parseIPv6Text(c.text, out);
        EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\"";
        if (ok && c.ok) {
            EXPECT_EQ(hex(out, 16), c.bytes) << c.text;
        }
    }
}

TEST(IPv6Text, WideTwinsReadTheSameTexts) {
    uint8_t four[4];
    EXPECT_TRUE(parseIPv4TextW(true, u"10.1.2.3", four));
    EXPECT_EQ(hex(four, 4), "0a010203");
    EXPECT_FALSE(parseIPv4TextW(true, u"10.1.2.300", four));
    uint8_t sixteen[16];
    EXPECT_TRUE(parseIPv6TextW(u"::ffff:1.2.3.4", sixteen));
    EXPECT_EQ(hex(sixteen, 16), "00000000000000000000ffff01020304");
    EXPECT_FALSE(parseIPv6TextW(u"1::2::3", sixteen));
}

TEST(IPv6Text, ScopeSuffixAndBrackets) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t scope;
    } cases[] = {
        {"fe80::1%4", true, 4},
        {"[fe80::1%4]", true, 4},
        {"fe80::1", true, 0},
        {"fe80::1%x", true, 0},
        {"fe80::1%", true, 0},
        {"[fe80::1%12]", true, 12},
        {"[::1]", false, 0},
        {"fe80::1::%4", false, 0},
        {"%4", false, 0},
        {"[fe80::1]%4", false, 0},
        {"fe80::1%3000000000", true, 3000000000u},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        uint32_t scope = 99;
        bool ok = parseIPv6WithScope(SString(c.text), out, scope);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(scope, c.scope) << c.text;
            EXPECT_EQ(hex(out, 16), "fe800000000000000000000000000001") << c.text;
        }
    }
}

TEST(IPText, FormsBothWays) {
    // Each text parses to an address whose text is the same again.
    const char* const roundTrips[] = {
        "192.168.0.5",
        "0.0.0.0",
        "255.255.255.255",
        "::",
        "::1",
        "1::",
        "2001:db8::1:0:0:1",
        "1:0:1:0:1:0:1:0",
        "::ffff:192.0.2.128",
        "::1.2.3.4",
        "fe80::1%4",
        "fe80::1%4294967295",
        "1:2:3:4:5:6:7:8",
        "1::8",
        "1:2::7:8",
        "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
    };
    for (const char* text : roundTrips) {
        SIPAddress address = parsed(text);
        EXPECT_STREQ(address.toText(true).cString(), text);
    }
    // Texts whose canonical form differs.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"::ffff:c000:280", "::ffff:192.0.2.128"},
        {"0:0:0:0:0:0:102:304", "::1.2.3.4"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
        {"0:0:1:0:0:0:2:0", "0:0:1::2:0"},
        {"0:0:0:0:0:1:0:0", "::1:0:0"},
        {"::ffff:0:1.2.3.4", "::ffff:0:102:304"},
        {"0:0:0:0:0:fffe:102:304", "::fffe:102:304"},
    };
    for (const Case& c : cases) {
        SIPAddress address = parsed(c.in);
        EXPECT_STREQ(address.toText(true).cString(), c.out) << c.in;
    }
    // The zone shows only when asked for.
    EXPECT_STREQ(parsed("fe80::1%4").toText(false).cString(), "fe80::1");
}

TEST(IPAddress, ParseChoosesTheFamily) {
    SIPAddress address;
    ASSERT_TRUE(SIPAddress::parse(SString("192.168.1.1"), address));
    EXPECT_FALSE(address.isIPv6());
    EXPECT_EQ(address.addressFamily(), 2);
    EXPECT_FALSE(SIPAddress::parse(SString("010.1.1.1"), address));
    ASSERT_TRUE(SIPAddress::parse(SString("09.1.1.1"), address));
    EXPECT_STREQ(address.toText(true).cString(), "9.1.1.1");
    ASSERT_TRUE(SIPAddress::parse(SString("::1"), address));
    EXPECT_TRUE(address.isIPv6());
    EXPECT_EQ(address.addressFamily(), 23);
    EXPECT_FALSE(SIPAddress::parse(SString("1.2.3.4"), true, address));
    EXPECT_FALSE(SIPAddress::parse(SString("::1"), false, address));
    ASSERT_TRUE(SIPAddress::parse(SString("[fe80::1%7]"), true, address));
    EXPECT_EQ(address.scopeId(), 7u);
    EXPECT_FALSE(SIPAddress::parse(SString(""), address));
    EXPECT_FALSE(SIPAddress::parse(SString("localhost"), address));
}

TEST(IPAddress, ValuesAndConversions) {
    SIPAddress a = v4(0xC0A80107);
    uint32_t value = 0;
    ASSERT_TRUE(a.toIPv4Value(value));
    EXPECT_EQ(value, 0xC0A80107u);
    EXPECT_EQ(hex(a.bytes(), 4), "c0a80107");
    EXPECT_EQ(a.size(), 4u);
    EXPECT_FALSE(a.setScopeId(3));
    EXPECT_EQ(a.scopeId(), 0u);

    SIPAddress broadcast;
    ASSERT_TRUE(SIPAddress::broadcastOf(a, v4(0xFFFFFF00), broadcast));
    EXPECT_STREQ(broadcast.toText(true).cString(), "192.168.1.255");
    EXPECT_FALSE(SIPAddress::broadcastOf(a, SIPAddress(true), broadcast));
    EXPECT_STREQ(SIPAddress::broadcast().toText(true).cString(), "255.255.255.255");
    EXPECT_STREQ(SIPAddress::loopback(false).toText(true).cString(), "127.0.0.1");
    EXPECT_STREQ(SIPAddress::loopback(true).toText(true).cString(), "::1");

    // Low half first: bytes 0-7 come from the second argument.
    SIPAddress pair(0x0000000000000001ull, 0x20010db800000000ull, 5);
    EXPECT_STREQ(pair.toText(true).cString(), "2001:db8::1%5");
    uint64_t low = 0, high = 0;
    ASSERT_TRUE(pair.toU64Pair(low, high));
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(high, 0x20010db800000000ull);
    EXPECT_FALSE(a.toU64Pair(low, high));

    SIPAddress mapped;
    ASSERT_TRUE(a.toV4Mapped(mapped));
    EXPECT_STREQ(mapped.toText(true).cString(), "::ffff:192.168.1.7");
    SIPAddress back;
    ASSERT_TRUE(mapped.toIPv4(back));
    EXPECT_EQ(back, a);
    SIPAddress compatible;
    ASSERT_TRUE(a.toV4Compatible(compatible));
    EXPECT_STREQ(compatible.toText(true).cString(), "::192.168.1.7");
    ASSERT_TRUE(compatible.toIPv4Value(value));
    EXPECT_EQ(value, 0xC0A80107u);
    SIPAddress copy;
    EXPECT_TRUE(mapped.toV4Mapped(copy));
    EXPECT_FALSE(compatible.toV4Mapped(copy));
    EXPECT_FALSE(mapped.toV4Compatible(copy));
    EXPECT_FALSE(parsed("2001:db8::1").toIPv4Value(value));
    EXPECT_FALSE(parsed("2001:db8::1").toIPv4(copy));

    SIPAddress target = parsed("fe80::1234");
    EXPECT_TRUE(target.setPrefixFrom(parsed("2001:db8:1:2::")));
    EXPECT_STREQ(target.toText(true).cString(), "2001:db8:1:2::1234");
    EXPECT_FALSE(target.setPrefixFrom(a));
    EXPECT_FALSE(a.setPrefixFrom(target));

    SIPAddress out;
    uint8_t raw[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_TRUE(SIPAddress::fromBytes(raw, 4, out));
    EXPECT_STREQ(out.toText(true).cString(), "254.128.0.0");
    EXPECT_TRUE(SIPAddress::fromBytes(raw, 16, out));
    EXPECT_STREQ(out.toText(true).cString(), "fe80::9");
    EXPECT_FALSE(SIPAddress::fromBytes(raw, 8, out));
    EXPECT_TRUE(SIPAddress::fromIPv6Bytes(raw, 16, 3, out));
    EXPECT_STREQ(out.toText(true).cString(), "fe80::9%3");
    EXPECT_FALSE(SIPAddress::fromIPv6Bytes(raw, 4, 3, out));

    SIPAddress left = a;
    SIPAddress right = out;
    left.swap(right);
    EXPECT_EQ(left, out);
    EXPECT_EQ(right, a);
}

TEST(IPAddress, Classification) {
    enum {
        UNSPEC = 1,
        BCAST = 2,
        LOOP = 4,
        MULTI = 8,
        UNI = 16,
        LINK = 32,
        SITE = 64,
        COMPAT = 128,
        MAPPED = 256
    };
    struct Case {
        const char* text;
        int flags;
    } cases[] = {
        {"0.0.0.0", UNSPEC | COMPAT | MAPPED},
        {"255.255.255.255", BCAST | COMPAT | MAPPED},
        {"127.0.0.1", LOOP | UNI | COMPAT | MAPPED},
        {"127.255.0.9", LOOP | UNI | COMPAT | MAPPED},
        {"224.0.0.1", MULTI | COMPAT | MAPPED},
        {"239.255.255.255", MULTI | COMPAT | MAPPED},
        {"169.254.3.4", LINK | UNI | COMPAT | MAPPED},
        {"10.1.2.3", SITE | UNI | COMPAT | MAPPED},
        {"192.168.9.9", SITE | UNI | COMPAT | MAPPED},
        {"172.16.0.0", SITE | UNI | COMPAT | MAPPED},
        {"172.31.255.255", SITE | UNI | COMPAT | MAPPED},
        {"172.32.0.0", UNI | COMPAT | MAPPED},
        {"8.8.8.8", UNI | COMPAT | MAPPED},
        {"::", UNSPEC},
        {"::1", LOOP | UNI},
        {"ff02::1", MULTI},
        {"fe80::1", LINK | UNI},
        {"febf::1", LINK | UNI},
        {"fec0::1", SITE | UNI},
        {"2001:db8::1", UNI},
        {"::1.2.3.4", UNI | COMPAT},
        {"::0.0.0.2", UNI | COMPAT},
        {"::ffff:1.2.3.4", UNI | MAPPED},
    };
    for (const Case& c : cases) {
        SIPAddress a = parsed(c.text);
        int flags = (a.isUnspecified() ? UNSPEC : 0) | (a.isBroadcast() ? BCAST : 0) |
                    (a.isLoopback() ? LOOP : 0) | (a.isMulticast() ? MULTI : 0) | (a.isUnicast() ? UNI : 0) |
                    (a.isLinkLocal() ? LINK : 0) | (a.isSiteLocal() ? SITE : 0) |
                    (a.isV4Compatible() ? COMPAT : 0) | (a.isV4Mapped() ? MAPPED : 0);
        EXPECT_EQ(flags, c.flags) << c.text;
    }
}

TEST(IPAddress, Ordering) {
    // Ascending: every IPv4 address before every IPv6 one, bytes unsigned, then the scope id.
    const char* const ascending[] = {
        "0.0.0.0", "1.2.3.4",        "127.0.0.1", "128.0.0.0", "255.255.255.255", "::",
        "::1",     "::ffff:0.0.0.0", "fe80::1",   "fe80::1%1", "fe80::1%2",       "ff00::",
    };
    const size_t n = sizeof(ascending) / sizeof(ascending[0]);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            SIPAddress a = parsed(ascending[i]);
            SIPAddress b = parsed(ascending[j]);
            EXPECT_EQ(a < b, i < j) << ascending[i] << " < " << ascending[j];
            EXPECT_EQ(a <= b, i <= j) << ascending[i] << " <= " << ascending[j];
            EXPECT_EQ(a > b, i > j) << ascending[i] << " > " << ascending[j];
            EXPECT_EQ(a >= b, i >= j) << ascending[i] << " >= " << ascending[j];
            EXPECT_EQ(a == b, i == j) << ascending[i] << " == " << ascending[j];
            EXPECT_EQ(a != b, i != j) << ascending[i] << " != " << ascending[j];
        }
    }
    // The unused bytes of an IPv4 address take part in nothing.
    uint8_t sixteen[16] = {1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    SIPAddress withTail;
    ASSERT_TRUE(SIPAddress::fromBytes(sixteen, 4, withTail));
    EXPECT_EQ(withTail, v4(0x01020304));
}

TEST(Endpoint, RawBytes) {
    SEndpoint v4End(parsed("192.168.0.5"), 9400);
    EXPECT_EQ(v4End.length(), 16u);
    EXPECT_FALSE(v4End.isIPv6());
    EXPECT_EQ(v4End.rawFamily(), 2);
    // Family in host order (little-endian here), port big-endian, address, zeros.
    EXPECT_EQ(hex(v4End.raw(), 16), "020024b8c0a800050000000000000000");
    EXPECT_EQ(v4End.port(), 9400);

    SEndpoint v6End(parsed("fe80::1%4"), 80);
    EXPECT_EQ(v6End.length(), 28u);
    EXPECT_TRUE(v6End.isIPv6());
    EXPECT_EQ(v6End.rawFamily(), 23);
    EXPECT_EQ(hex(v6End.raw(), 28), "17000050"
                                    "00000000"
                                    "fe800000000000000000000000000001"
                                    "04000000");
    EXPECT_EQ(v6End.address(), parsed("fe80::1%4"));

    SEndpoint any6(1234, true);
    EXPECT_EQ(hex(any6.raw(), 28), "170004d2" + std::string(48, '0'));
    SEndpoint any4(7, false);
    EXPECT_EQ(hex(any4.raw(), 16), "02000007" + std::string(24, '0'));

    SEndpoint copy;
    EXPECT_TRUE(SEndpoint::fromRaw(v6End.raw(), 28, copy));
    EXPECT_EQ(copy, v6End);
    EXPECT_TRUE(SEndpoint::fromRaw(v4End.raw(), 16, copy));
    EXPECT_EQ(copy, v4End);
    EXPECT_FALSE(SEndpoint::fromRaw(v4End.raw(), 28, copy));
    EXPECT_FALSE(SEndpoint::fromRaw(v6End.raw(), 16, copy));
    uint8_t nativeSix[28];
    std::memcpy(nativeSix, v6End.raw(), 28);
    nativeSix[0] = 10; // the platform's own AF_INET6 is not the Winsock form
    EXPECT_FALSE(SEndpoint::fromRaw(nativeSix, 28, copy));
    EXPECT_FALSE(SEndpoint::fromRaw(nullptr, 16, copy));

    SEndpoint left = v4End;
    SEndpoint right = v6End;
    left.swap(right);
    EXPECT_EQ(left, v6End);
    EXPECT_EQ(right, v4End);
}

TEST(Endpoint, TextAndOrdering) {
    EXPECT_STREQ(SEndpoint(parsed("192.168.0.5"), 9400).toText().cString(), "192.168.0.5:9400");
    EXPECT_STREQ(SEndpoint(parsed("fe80::1%4"), 80).toText().cString(), "[fe80::1%4]:80");
    EXPECT_STREQ(SEndpoint(parsed("10.0.0.1"), 0).toText().cString(), "10.0.0.1");
    EXPECT_STREQ(SEndpoint(parsed("::1"), 0).toText().cString(), "[::1]");
    EXPECT_STREQ(SEndpoint(parsed("::1"), 65535).toText().cString(), "[::1]:65535");

    std::vector<SEndpoint> ascending = {
        SEndpoint(parsed("10.0.0.1"), 1),   SEndpoint(parsed("10.0.0.1"), 2),
        SEndpoint(parsed("10.0.0.1"), 256), SEndpoint(parsed("10.0.0.2"), 1),
        SEndpoint(parsed("::1"), 0),        SEndpoint(parsed("::1%1"), 0),
    };
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
            EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
            EXPECT_EQ(ascending[i] >= ascending[j], i >= j) << i << " " << j;
        }
}
