#include "framework/format/Formatter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/strings/SString.h"

namespace VantrelFramework {
namespace {

// formatString into a generous buffer; also checks that the count matches what was stored.
template <typename... Args>
std::string ours(const char* format, Args... args) {
    char buffer[512];
    std::memset(buffer, 'Z', sizeof(buffer));
    const int32_t count = formatString(buffer, format, args...);
    const std::string text(buffer);
    EXPECT_EQ(static_cast<size_t>(count), text.size()) << format;
    return text;
}

template <typename... Args>
std::string reference(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return buffer;
}

struct SameAsSnprintf {
    const char* id;
    std::function<std::string()> ours;
    std::function<std::string()> reference;
};

#define SAME(format, ...)                                                                                    \
    SameAsSnprintf {                                                                                         \
        format " | " #__VA_ARGS__, [] { return ours(format, __VA_ARGS__); },                                 \
            [] { return reference(format, __VA_ARGS__); }                                                    \
    }

TEST(framework_format_Formatter, StandardConversionsMatchSnprintf) {
    const SameAsSnprintf cases[] = {
        SAME("plain text", 0),
        SAME("%d", 0),
        SAME("%d", 42),
        SAME("%d", -42),
        SAME("%i", INT32_MAX),
        SAME("%d", INT32_MIN),
        SAME("%5d", -42),
        SAME("%-5d|", -42),
        SAME("%05d", -42),
        SAME("%05d", 42),
        SAME("%+5d", 7),
        SAME("%+d", -7),
        SAME("%u", 0u),
        SAME("%u", 4294967295u),
        SAME("%05u", 0u),
        SAME("%10u|", 123u),
        SAME("%-10u|", 123u),
        SAME("%x", 255u),
        SAME("%X", 255u),
        SAME("%x", 0xDEADBEEFu),
        SAME("%#x", 255u),
        SAME("%#X", 255u),
        SAME("%04X", 26u),
        SAME("%8x|", 0x1234u),
        SAME("%-8x|", 0x1234u),
        SAME("%02x", 7u),
        SAME("%x", 0u),
        SAME("%o", 8u),
        SAME("%#o", 8u),
        SAME("%o", 4294967295u),
        SAME("%c", 'A'),
        SAME("%3c|", 'A'),
        SAME("%-3c|", 'A'),
        SAME("%s", "text"),
        SAME("%5s|", "ab"),
        SAME("%-5s|", "ab"),
        SAME("%s", ""),
        SAME("%3s|", ""),
        SAME("%u.%u.%u.%u", 192u, 168u, 0u, 1u),
        SAME("%s:%d (%x)", "name", -1, 0xFFu),
        SAME("100%% of %d", 5),
        SAME("%.2f", 3.14159),
        SAME("%.1f", 1.96),
        SAME("%.2f", 9.996),
        SAME("%.3f", -0.5),
        SAME("%08.2f", -3.5),
        SAME("%8.3f|", 2.25),
        SAME("%-8.3f|", 2.25),
        SAME("%.2f", 2147483647.25),
        SAME("%.4f", 0.0625),
    };
    for (const SameAsSnprintf& c : cases)
        EXPECT_EQ(c.ours(), c.reference()) << c.id;
}

struct Expected {
    const char* id;
    std::function<std::string()> ours;
    const char* expected;
};

#define CASE(expected, format, ...)                                                                          \
    Expected {                                                                                               \
        format " | " #__VA_ARGS__, [] { return ours(format, __VA_ARGS__); }, expected                        \
    }

// Behaviour of this formatter where it differs from the runtime's or the runtime has no say.
TEST(framework_format_Formatter, FrameworkRules) {
    const Expected cases[] = {
        CASE("abc", "abc%", 0),
        CASE("100%", "100%%", 0),
        CASE("%5", "%%%d", 5),
        CASE("000ab", "%05s", "ab"),
        CASE("abcdef", "%.2s", "abcdef"),
        CASE("(null)", "%s", static_cast<const char*>(nullptr)),
        CASE("[  (null)]", "[%8s]", static_cast<const char*>(nullptr)),
        CASE("0x0", "%#x", 0u),
        CASE("0X0", "%#X", 0u),
        CASE("00", "%#o", 0u),
        CASE("000xff", "%#06x", 255u),
        CASE("  0x0", "%#5x", 0u),
        CASE("17", "%O", 15u),
        CASE("ff", "%+x", 255u),
        CASE("0", "%+d", 0),
        CASE("0", "%+u", 0u),
        CASE("+7", "%+u", 7u),
        CASE("42000", "%-05d", 42),
        CASE("-4200", "%-05d", -42),
        CASE("00000", "%-05d", 0),
        CASE("-2147483648", "%d", INT32_MIN),
        CASE("", "%c", 0),
        CASE("   ", "%3c", 0),
        CASE("A", "%tc", 'A'),
        CASE("A", "%c", 0x141),
        CASE("000x", "%00003.5.7sx", ""),
        CASE("ab  |", "%-4s|", "ab"),
        // Unknown conversions are echoed without taking an argument.
        CASE("%5y", "%5y", 0),
        CASE("%%y", "%y", 0),
        CASE("%5", "%5", 0),
        CASE("%.", "%.", 0),
        CASE("%5%", "%5%%", 0),
        CASE("7", "%ld", 7),
        // Fixed point.
        CASE("1.5", "%f", 1.5),
        CASE("2", "%f", 2.0),
        CASE("0.1", "%f", 0.1),
        CASE("0", "%f", 0.0),
        CASE("0", "%f", -0.0),
        CASE("1234.567800000000033833202905952930450439453125", "%f", 1234.5678),
        CASE("1234.567800000000033833202905952930450439453125", "%.f", 1234.5678),
        CASE("-0.25", "%f", -0.25),
        CASE("2.0", "%.1f", 1.96),
        CASE("10.00", "%.2f", 9.996),
        CASE("3.14", "%.2f", 3.14159),
        CASE("2", "%.0f", 2.96),
        CASE("-2", "%.0f", -2.96),
        CASE("-0.500", "%.3f", -0.5),
        CASE("-0003.50", "%08.2f", -3.5),
        CASE("+0.0", "%+.1f", 0.0),
        CASE("+1.5", "%+f", 1.5),
        CASE("   +1.5", "%+7f", 1.5),
        CASE("+0001.5", "%+07f", 1.5),
        CASE("1.5000", "%-06f", 1.5),
        CASE("1000000000.0", "%.1f", 999999999.96),
        CASE("1.3", "%1.2.1f", 1.25),
        CASE("4294967296", "%f", 4294967296.0),
        CASE("-18446744073709551616.00", "%.2f", -18446744073709551616.0),
        CASE("inf", "%f", 1e300),
        CASE("-inf", "%.2f", -1e300),
        CASE("nan", "%f", std::nan("")),
    };
    for (const Expected& c : cases)
        EXPECT_EQ(c.ours(), c.expected) << c.id;
}

TEST(framework_format_Formatter, FixedPointStaysWithinItsText) {
    // Fraction digits stop where the 80-character text is full.
    EXPECT_EQ(ours("%.200f", 1.0 / 3.0).size(), 80u);
    EXPECT_EQ(ours("%.200f", -2147483647.5).size(), 80u);
    EXPECT_EQ(ours("%f", 1e-27).size(), 80u);
    EXPECT_EQ(ours("%.68f", -2147483647.5).size(), 80u);
    EXPECT_EQ(ours("%.68f", -2147483647.5).substr(0, 14), "-2147483647.50");
    const std::string nines = ours("%.200f", 99999.99999999999);
    EXPECT_LE(nines.size(), 80u);
    EXPECT_EQ(nines.substr(0, 6), "99999.");
}

// Integer parts up to the 2^128 limit, digit for digit as the runtime writes them: every power
// of two from 2^53 on, the doubles beside it, and powers of ten with their neighbours.
TEST(framework_format_Formatter, LargeIntegerPartsMatchSnprintf) {
    std::vector<double> values;
    const auto withNeighbours = [&values](double v) {
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(v);
        if (std::nextafter(v, HUGE_VAL) < 0x1p128)
            values.push_back(std::nextafter(v, HUGE_VAL));
    };
    for (int e = 53; e <= 128; ++e)
        withNeighbours(std::ldexp(1.0, e));
    for (int e = 16; e <= 38; ++e)
        withNeighbours(std::pow(10.0, e));
    values.push_back(18446744073709551615.0 - 4096.0);
    values.push_back(123456789012345678901234567890.0);
    for (double v : values) {
        if (v >= 0x1p128)
            continue;
        EXPECT_EQ(ours("%f", v), reference("%.0f", v)) << reference("%a", v);
        EXPECT_EQ(ours("%.2f", -v), reference("%.2f", -v)) << reference("%a", v);
    }
    EXPECT_EQ(ours("%f", std::nextafter(0x1p128, 0.0)), "340282366920938425684442744474606501888");
    EXPECT_EQ(ours("%f", 0x1p128), "inf");
    EXPECT_EQ(ours("%.1f", -0x1p128), "-inf");
    // Below 2^53 a fraction follows the exact integer part.
    EXPECT_EQ(ours("%.1f", 4503599627370495.5), "4503599627370495.5");
    EXPECT_EQ(ours("%f", 2251799813685247.75), "2251799813685247.75");
}

TEST(framework_format_Formatter, FrameworkAndWideTextArguments) {
    static const SString framework("framework");
    static const SString empty;
    static const char16_t wide[] = u"wide \u00e9\u20ac";
    static const char16_t pair[] = {0xD83D, 0xDE00, 0};
    static const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    const Expected cases[] = {
        CASE("[framework]", "[%ts]", framework.cString()),
        CASE("[ framework]", "[%10ts]", framework.cString()),
        CASE("[]", "[%ts]", empty.cString()),
        CASE("[   ]", "[%3ts]", empty.cString()),
        CASE("[]", "[%ts]", static_cast<const char*>(nullptr)),
        CASE("[plain]", "[%ts]", "plain"),
        CASE("[wide \xc3\xa9\xe2\x82\xac]", "[%ls]", wide),
        CASE("[\xf0\x9f\x98\x80]", "[%ls]", pair),
        CASE("[]", "[%ls]", lone),
        CASE("[]", "[%ls]", static_cast<const char16_t*>(nullptr)),
        CASE("[]", "[%ls]", u""),
        CASE("[narrow]", "[%tls]", "narrow"),
        CASE("[\xc3\xa9]", "[%lc]", 0xE9),
        CASE("[\xe2\x82\xac]", "[%lc]", 0x20AC),
        CASE("[A]", "[%lc]", 0x10041),
        CASE("[]", "[%lc]", 0xD800),
        CASE("[  ]", "[%2lc]", 0),
        CASE("[B]", "[%tlc]", 'B'),
    };
    for (const Expected& c : cases)
        EXPECT_EQ(c.ours(), c.expected) << c.id;
}

TEST(framework_format_Formatter, FormatStringReturnsCountForPiecewiseBuilding) {
    char buffer[64];
    int32_t at = formatString(buffer, "%u.%u.%u.%u", 192u, 168u, 0u, 1u);
    EXPECT_EQ(at, 11);
    at += formatString(buffer + at, "%%%d", 4);
    EXPECT_EQ(at, 13);
    EXPECT_STREQ(buffer, "192.168.0.1%4");
    EXPECT_EQ(formatString(buffer, ""), 0);
    EXPECT_STREQ(buffer, "");
}

struct BufferCase {
    const char* id;
    uint32_t size;
    int32_t count;
    const char* stored; // null: nothing stored at all
};

TEST(framework_format_Formatter, BoundedBufferCutsAndTerminates) {
    // "abcdefg" is 7 characters: size 8 is the exact fit, 7 one short.
    const BufferCase cases[] = {
        {"exact fit", 8, 7, "abcdefg"}, {"room to spare", 20, 7, "abcdefg"},
        {"one short", 7, 6, "abcdef"},  {"size 5", 5, 4, "abcd"},
        {"size 1", 1, 0, ""},           {"size 0", 0, 0, nullptr},
    };
    for (const BufferCase& c : cases) {
        char buffer[32];
        std::memset(buffer, 'Z', sizeof(buffer));
        EXPECT_EQ(formatBuffer(buffer, c.size, "abcdefg"), c.count) << c.id;
        if (c.stored == nullptr) {
            EXPECT_EQ(buffer[0], 'Z') << c.id;
        } else {
            EXPECT_STREQ(buffer, c.stored) << c.id;
        }
        EXPECT_EQ(buffer[c.size], 'Z') << c.id << ": wrote past the buffer";
    }
}

TEST(framework_format_Formatter, BoundedBufferCutsInsideConversions) {
    const struct {
        const char* id;
        std::function<int32_t(char*)> run;
        uint32_t size;
        int32_t count;
        const char* stored;
    } cases[] = {
        {"number cut", [](char* b) { return formatBuffer(b, 4, "%d", 123456); }, 4, 3, "123"},
        {"number exact", [](char* b) { return formatBuffer(b, 7, "%d", 123456); }, 7, 6, "123456"},
        {"sign then cut", [](char* b) { return formatBuffer(b, 2, "%05d", -42); }, 2, 1, "-"},
        {"fill cut", [](char* b) { return formatBuffer(b, 3, "%8s", "ab"); }, 3, 2, "  "},
        {"left fill cut", [](char* b) { return formatBuffer(b, 4, "%-8s|", "ab"); }, 4, 3, "ab "},
        {"text then literal", [](char* b) { return formatBuffer(b, 6, "%s-%s", "abc", "def"); }, 6, 5,
         "abc-d"},
        {"float cut", [](char* b) { return formatBuffer(b, 5, "%.3f", -12.5); }, 5, 4, "-12."},
        {"framework text", [](char* b) { return formatBuffer(b, 3, "%ts", "xyz"); }, 3, 2, "xy"},
        {"utf-8 text", [](char* b) { return formatBuffer(b, 3, "%ls", u"\u20ac"); }, 3, 2, "\xe2\x82"},
        {"unknown conversion", [](char* b) { return formatBuffer(b, 2, "%y", 0); }, 2, 1, "%"},
        {"percent", [](char* b) { return formatBuffer(b, 3, "ab%%", 0); }, 3, 2, "ab"},
        {"zero size", [](char* b) { return formatBuffer(b, 0, "%d", 5); }, 0, 0, nullptr},
        {"huge width", [](char* b) { return formatBuffer(b, 4, "%4000000000d", 1); }, 4, 3, "   "},
        {"null format", [](char* b) { return formatBuffer(b, 4, nullptr); }, 4, 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, 'Z', sizeof(buffer));
        EXPECT_EQ(c.run(buffer), c.count) << c.id;
        if (c.stored == nullptr) {
            EXPECT_EQ(buffer[0], 'Z') << c.id;
        } else {
            EXPECT_STREQ(buffer, c.stored) << c.id;
        }
        EXPECT_EQ(buffer[c.size], 'Z') << c.id << ": wrote past the buffer";
    }
}

} // namespace
} // namespace VantrelFramework
