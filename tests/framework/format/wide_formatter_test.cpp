#include "framework/format/Formatter.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "framework/strings/SString.h"

namespace VantrelFramework {
namespace {

std::string show(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "\\u%04x", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

int32_t toStringW(char16_t* buffer, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToStringW(buffer, format, args);
    va_end(args);
    return count;
}

int32_t toBufferW(char16_t* buffer, uint32_t size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToBufferW(buffer, size, format, args);
    va_end(args);
    return count;
}

template <typename... Args>
std::u16string wide(const char16_t* format, Args... args) {
    char16_t buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), u'Z');
    const int32_t count = toStringW(buffer, format, args...);
    const std::u16string text(buffer);
    EXPECT_EQ(static_cast<size_t>(count), text.size()) << show(format);
    return text;
}

struct WideCase {
    const char* id;
    std::function<std::u16string()> run;
    const char16_t* expected;
};

#define WCASE(expected, format, ...)                                                                         \
    WideCase {                                                                                               \
#format " | " #__VA_ARGS__, [] { return wide(format, __VA_ARGS__); }, expected                       \
    }

const char16_t kLoneSurrogate[] = {u'[', 0xD800, u']', 0};

TEST(framework_format_WideFormatter, ConversionsAndTexts) {
    const WideCase cases[] = {
        WCASE(u"plain", u"plain", 0),
        WCASE(u"-42|  -42|-42  |-0042", u"%d|%5d|%-5d|%05d", -42, -42, -42, -42),
        WCASE(u"4294967295 ff 0XFF 010", u"%u %x %#X %#o", 4294967295u, 255u, 255u, 8u),
        WCASE(u"-2147483648", u"%i", INT32_MIN),
        WCASE(u"2.0 10.00 1.5", u"%.1f %.2f %f", 1.96, 9.996, 1.5),
        WCASE(u"100%", u"100%%", 0),
        WCASE(u"abc", u"abc%", 0),
        // Narrow and framework texts go through the code page, which maps a byte to its unit.
        WCASE(u"[narrow]", u"[%s]", "narrow"),
        WCASE(u"[   ab]", u"[%5s]", "ab"),
        WCASE(u"[\u00e9]", u"[%s]", "\xe9"),
        WCASE(u"[]", u"[%s]", static_cast<const char*>(nullptr)),
        WCASE(u"[]", u"[%s]", ""),
        WCASE(u"[framework]", u"[%ts]", SString("framework").cString()),
        WCASE(u"[]", u"[%ts]", SString().cString()),
        WCASE(u"[]", u"[%ts]", static_cast<const char*>(nullptr)),
        WCASE(u"[fw]", u"[%tls]", "fw"),
        // Wide texts pass unchanged.
        WCASE(u"[\u20ac\U0001F600]", u"[%ls]", u"\u20ac\U0001F600"),
        WCASE(u"[(null)]", u"[%ls]", static_cast<const char16_t*>(nullptr)),
        WCASE(u"[ (null)]", u"[%7ls]", static_cast<const char16_t*>(nullptr)),
        // Characters.
        WCASE(u"[A]", u"[%c]", 'A'),
        WCASE(u"[  A]", u"[%3c]", 'A'),
        WCASE(u"[A]", u"[%tc]", 'A'),
        WCASE(u"[\u00ff]", u"[%c]", 0xFF),
        WCASE(u"[]", u"[%c]", 0),
        WCASE(u"[   ]", u"[%3c]", 0),
        WCASE(u"[\u20ac]", u"[%lc]", 0x20AC),
        WCASE(kLoneSurrogate, u"[%lc]", 0xD800),
        WCASE(u"[  ]", u"[%2lc]", 0),
        WCASE(u"[C]", u"[%tlc]", 'C'),
        // Unknown conversions: "%" and the conversion character, no argument taken.
        WCASE(u"%y", u"%y", 0),
        WCASE(u"%y7", u"%5y%d", 7),
        WCASE(u"%", u"%5", 0),
        WCASE(u"%%", u"%5%%", 0),
    };
    for (const WideCase& c : cases)
        EXPECT_EQ(show(c.run()), show(c.expected)) << c.id;
}

TEST(framework_format_WideFormatter, BoundedBufferCutsAndTerminates) {
    const struct {
        const char* id;
        uint32_t size;
        int32_t count;
        const char16_t* stored; // null: nothing stored at all
    } cases[] = {
        {"exact fit", 8, 7, u"abc-123"}, {"one short", 7, 6, u"abc-12"}, {"size 1", 1, 0, u""},
        {"size 0", 0, 0, nullptr},       {"literal cut", 3, 2, u"ab"},
    };
    for (const auto& c : cases) {
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'Z');
        EXPECT_EQ(toBufferW(buffer, c.size, u"%s-%d", "abc", 123), c.count) << c.id;
        if (c.stored == nullptr) {
            EXPECT_EQ(buffer[0], u'Z') << c.id;
        } else {
            EXPECT_EQ(show(buffer), show(c.stored)) << c.id;
        }
        EXPECT_EQ(buffer[c.size], u'Z') << c.id << ": wrote past the buffer";
    }
}

} // namespace
} // namespace VantrelFramework
