#include "framework/text/TextConversion.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

using namespace VantrelFramework;

namespace {

std::u16string wide(const SWideString& s) {
    return std::u16string(s.cString(), s.length());
}

} // namespace

TEST(framework_text_CodePage, GuardsAndSizes) {
    char16_t w[8] = {};
    char n[8] = {};
    EXPECT_EQ(-1, mbsToWcs(w, nullptr, 4));
    EXPECT_EQ(-1, mbsToWcs(w, "abc", 0));
    EXPECT_EQ(-1, mbsToWcs(nullptr, "abc", 0));
    EXPECT_EQ(3, mbsToWcs(nullptr, "abc", 1)) << "a size query ignores the count";
    EXPECT_EQ(2, mbsToWcs(w, "abc", 2));
    EXPECT_EQ(u'a', w[0]);
    EXPECT_EQ(u'b', w[1]);
    EXPECT_EQ(3, mbsToWcs(w, "abc", 8));
    EXPECT_EQ(0, w[3]);

    EXPECT_EQ(-1, wcsToMbs(n, nullptr, 4));
    EXPECT_EQ(-1, wcsToMbs(n, u"abc", 0));
    EXPECT_EQ(3, wcsToMbs(nullptr, u"abc", 1));
    EXPECT_EQ(-1, wcsToMbs(nullptr, u"a\u0100", 1));
    EXPECT_EQ(3, wcsToMbs(n, u"abc", 8));
    EXPECT_STREQ("abc", n);
    EXPECT_EQ(-1, wcsToMbs(n, u"ab\u0101", 8));
}

TEST(framework_text_CodePage, EveryByteRoundTripsAndUnitsAboveFFFail) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    SWideString w;
    ASSERT_TRUE(multiByteToWide(w, all.c_str()));
    ASSERT_EQ(255u, w.length());
    for (uint32_t i = 0; i < 255; ++i) {
        EXPECT_EQ(char16_t(i + 1), *w.at(i));
    }
    SString back;
    ASSERT_TRUE(wideToMultiByte(back, w.cString()));
    EXPECT_EQ(all, std::string(back.cString()));

    SString keep("kept");
    EXPECT_FALSE(wideToMultiByte(keep, u"ab\u0100"));
    EXPECT_STREQ("kept", keep.cString()) << "a failed code-page conversion leaves the string";
    EXPECT_FALSE(wideToMultiByte(keep, u"\uffff", 1));
    EXPECT_STREQ("kept", keep.cString());
}

TEST(framework_text_CodePage, MultiByteToWideForms) {
    struct Row {
        const char* id;
        const char* text;
        uint32_t length;
        bool ok;
        std::u16string expected;
    };
    const Row rows[] = {
        {"terminated", "abc", 4, true, u"abc"},
        {"counted prefix", "abcdef", 3, true, u"abc"},
        {"embedded terminator", "ab\0cd", 5, true, u"ab"},
        {"empty text", "", 1, false, u"old"},
        {"length 0", "abc", 0, false, u"old"},
        {"null", nullptr, 3, false, u"old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        SWideString w(u"old");
        EXPECT_EQ(row.ok, multiByteToWide(w, row.text, row.length));
        EXPECT_EQ(row.expected, wide(w));
    }
    SWideString w(u"old");
    EXPECT_FALSE(multiByteToWide(w, ""));
    EXPECT_FALSE(multiByteToWide(w, nullptr));
    EXPECT_EQ(u"old", wide(w));
    EXPECT_TRUE(multiByteToWide(w, "longer text"));
    EXPECT_EQ(u"longer text", wide(w));
    EXPECT_TRUE(multiByteToWide(w, "x"));
    EXPECT_EQ(u"x", wide(w));
}

TEST(framework_text_CodePage, WideToMultiByteForms) {
    struct Row {
        const char* id;
        const char16_t* text;
        uint32_t length;
        bool ok;
        const char* expected;
    };
    const Row rows[] = {
        {"counted", u"abcdef", 3, true, "abc"},
        {"terminator first", u"ab", 9, true, "ab"},
        {"latin-1", u"caf\u00e9", 4, true, "caf\xe9"},
        {"empty", u"", 1, false, "old"},
        {"length 0", u"abc", 0, false, "old"},
        {"null", nullptr, 2, false, "old"},
        {"not in the page", u"a\u0394", 2, false, "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        SString s("old");
        EXPECT_EQ(row.ok, wideToMultiByte(s, row.text, row.length));
        EXPECT_STREQ(row.expected, s.cString());
    }
    SString s("old");
    EXPECT_FALSE(wideToMultiByte(s, u""));
    EXPECT_TRUE(wideToMultiByte(s, u"xyz"));
    EXPECT_STREQ("xyz", s.cString());
}

TEST(framework_text_Utf8Strings, Utf8ToWide) {
    SWideString w(u"old");
    EXPECT_TRUE(utf8ToWide(w, "h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    EXPECT_EQ(std::u16string(u"h\u00e9\u20ac\U0001F600"), wide(w));
    EXPECT_TRUE(utf8ToWide(w, "abcdef", 2));
    EXPECT_EQ(u"ab", wide(w));
    EXPECT_TRUE(utf8ToWide(w, ""));
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(0u, w.size());
    w.setText(u"old");
    EXPECT_TRUE(utf8ToWide(w, nullptr, 0));
    EXPECT_TRUE(w.isEmpty());
    w.setText(u"old");
    EXPECT_FALSE(utf8ToWide(w, "a\xc0\x80"));
    EXPECT_EQ(0u, w.size()) << "a failed conversion clears the string";
    w.setText(u"old");
    EXPECT_FALSE(utf8ToWide(w, "\xe2\x82\xac", 2));
    EXPECT_TRUE(w.isEmpty());
}

TEST(framework_text_Utf8Strings, WideToUtf8) {
    SString s("old");
    EXPECT_TRUE(wideToUtf8(s, u"h\u00e9\u20ac\U0001F600"));
    EXPECT_STREQ("h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", s.cString());
    EXPECT_TRUE(wideToUtf8(s, u"\u20ac\u20ac\u20ac"));
    EXPECT_STREQ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", s.cString()) << "three bytes a unit fit";
    EXPECT_TRUE(wideToUtf8(s, u"abc", 1));
    EXPECT_STREQ("a", s.cString());
    EXPECT_TRUE(wideToUtf8(s, u""));
    EXPECT_EQ(0u, s.size());
    s = "old";
    EXPECT_TRUE(wideToUtf8(s, nullptr));
    EXPECT_EQ(0u, s.size());
    const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
    s = "old";
    EXPECT_FALSE(wideToUtf8(s, unpaired));
    EXPECT_EQ(0u, s.size());
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    s = "old";
    EXPECT_FALSE(wideToUtf8(s, pair, 1)) << "the length cuts the pair";
    EXPECT_EQ(0u, s.size());
}

TEST(framework_text_NumberParsing, Unsigned) {
    struct Row {
        const char* text;
        uint32_t length;
        uint8_t radix;
        uint32_t expected;
    };
    const Row rows[] = {
        {"9400", 0, 10, 9400},
        {"4294967295", 0, 10, 4294967295u},
        {"4294967296", 0, 10, 0},
        {"9999999999", 0, 10, 0},
        {"99999999999999999999", 0, 10, 0},
        {"FF", 0, 16, 255},
        {"ff", 0, 16, 0},
        {"FFFFFFFF", 0, 16, 0xFFFFFFFFu},
        {"100000000", 0, 16, 0},
        {"123", 0, 0, 0},
        {"123", 0, 17, 0},
        {"123", 2, 10, 12},
        {"12", 3, 10, 0},
        {"", 0, 10, 0},
        {"12a", 0, 10, 0},
        {" 12", 0, 10, 0},
        {"-12", 0, 10, 0},
        {"101", 0, 2, 5},
        {"17", 0, 8, 15},
        {"19", 0, 8, 0},
        {"A", 0, 10, 0},
        {"G", 0, 16, 0},
        {"000", 0, 1, 0},
        {"1", 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << row.text << "\" length " << row.length << " radix " << int(row.radix));
        EXPECT_EQ(row.expected, parseUnsigned(row.text, row.length, row.radix));
        const std::u16string w(row.text, row.text + std::char_traits<char>::length(row.text));
        EXPECT_EQ(row.expected, parseUnsignedW(w.c_str(), row.length, row.radix));
    }
    EXPECT_EQ(0u, parseUnsigned(nullptr, 0, 10));
    EXPECT_EQ(0u, parseUnsignedW(u"\u0661", 0, 10)) << "only the sixteen digits count";
}

TEST(framework_text_NumberParsing, Signed) {
    struct Row {
        const char* text;
        uint32_t length;
        uint8_t radix;
        int32_t expected;
    };
    const Row rows[] = {
        {"-42", 0, 10, -42},
        {"42", 0, 10, 42},
        {"2147483647", 0, 10, 2147483647},
        {"-2147483647", 0, 10, -2147483647},
        {"2147483648", 0, 10, 0},
        {"-2147483648", 0, 10, 0},
        {"-", 0, 10, 0},
        {"-", 1, 10, 0},
        {"-12", 2, 10, -1},
        {"-7F", 0, 16, -127},
        {"--1", 0, 10, 0},
        {"+1", 0, 10, 0},
        {"1-", 0, 10, 0},
        {"-9", 0, 8, 0},
        {"-42", 0, 17, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << row.text << "\" length " << row.length << " radix " << int(row.radix));
        EXPECT_EQ(row.expected, parseSigned(row.text, row.length, row.radix));
        const std::u16string w(row.text, row.text + std::char_traits<char>::length(row.text));
        EXPECT_EQ(row.expected, parseSignedW(w.c_str(), row.length, row.radix));
    }
    EXPECT_EQ(0, parseSigned(nullptr, 0, 10));
    EXPECT_EQ(0, parseSignedW(nullptr, 3, 10));
}

TEST(framework_text_NumberParsing, Double) {
    double v = -1;
    EXPECT_TRUE(parseDouble("1.5x", v));
    EXPECT_EQ(1.5, v);
    v = -1;
    EXPECT_FALSE(parseDouble("abc", v));
    EXPECT_EQ(0.0, v);
    EXPECT_FALSE(parseDouble("1e999", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_FALSE(parseDouble("-1e999", v));
    EXPECT_TRUE(parseDouble("1e-999", v)) << "underflow counts as success";
    EXPECT_EQ(0.0, v);
    EXPECT_TRUE(parseDouble("  -2.25", v));
    EXPECT_EQ(-2.25, v);
    EXPECT_FALSE(parseDouble("", v));
    EXPECT_FALSE(parseDouble(nullptr, v));
}
