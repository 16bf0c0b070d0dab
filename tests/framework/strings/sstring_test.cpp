#include "framework/strings/SString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include <gtest/gtest.h>

// The replacement pairs malloc with free on purpose; inlined library code cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation of the program is counted, so a test can show that the empty state
// costs none.
static std::atomic<long> g_allocations{0};

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace VantrelFramework;

namespace {

long allocationsDuring(void (*body)()) {
    const long before = g_allocations.load();
    body();
    return g_allocations.load() - before;
}

bool ownsNoBuffer(const SString& s) {
    return s.size() == 0 && s.cString() == reinterpret_cast<const char*>(&s) + sizeof(char*);
}

} // namespace

TEST(framework_strings_SStringEmptyState, NeedsNoAllocation) {
    EXPECT_EQ(0, allocationsDuring([] {
                  SString a;
                  SString b(a);
                  SString c(static_cast<const char*>(nullptr));
                  SString d("");
                  SString e("abc", 0);
                  SString f(static_cast<const char*>(nullptr), 5);
                  SWideString w;
                  SWideString x(u"");
                  SWideString y(w);
                  a = b;
                  a.setText("");
                  a.append("");
                  a.clear();
                  y = w;
                  y.clear();
              }));
    // A container of empty strings allocates its own storage only.
    EXPECT_EQ(1, allocationsDuring([] { std::vector<SString> v(3); }));
    // Leaving a text returns the string to the state that needs nothing.
    EXPECT_EQ(1, allocationsDuring([] {
                  SString s("abc");
                  s.clear();
                  SString copy(s);
              }));
}

TEST(framework_strings_SStringEmptyState, ReadsAsEmptyText) {
    SString s;
    EXPECT_STREQ("", s.cString());
    EXPECT_EQ(0u, s.length());
    EXPECT_EQ(0u, s.size());
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(ownsNoBuffer(s));
    SString copy(s);
    EXPECT_TRUE(ownsNoBuffer(copy));

    SWideString w;
    EXPECT_EQ(0, w.cString()[0]);
    EXPECT_EQ(0u, w.length());
    EXPECT_EQ(reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(&w) + sizeof(char16_t*)),
              w.cString());
}

TEST(framework_strings_SStringEmptyState, EveryWayToNoTextReleasesTheBuffer) {
    struct Row {
        const char* id;
        void (*op)(SString&);
    };
    const Row rows[] = {
        {"clear", [](SString& s) { s.clear(); }},
        {"setText empty", [](SString& s) { EXPECT_TRUE(s.setText("")); }},
        {"setText null", [](SString& s) { EXPECT_TRUE(s.setText(nullptr)); }},
        {"setText length 0", [](SString& s) { EXPECT_TRUE(s.setText("xyz", 0)); }},
        {"assign empty", [](SString& s) { s.assign(""); }},
        {"operator= empty", [](SString& s) { s = SString(); }},
        {"resize 0", [](SString& s) { EXPECT_TRUE(s.resize(0, 0)); }},
        {"reallocate 0", [](SString& s) { EXPECT_FALSE(s.reallocate(0)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        SString s("hello");
        row.op(s);
        EXPECT_TRUE(ownsNoBuffer(s));
        EXPECT_STREQ("", s.cString());
    }
}

TEST(framework_strings_SStringText, SetTextSizesExactlyAndReusesEqualSizes) {
    SString s("abc");
    EXPECT_EQ(4u, s.size());
    const char* first = s.cString();
    EXPECT_TRUE(s.setText("xyz"));
    EXPECT_EQ(first, s.cString());
    EXPECT_STREQ("xyz", s.cString());
    EXPECT_TRUE(s.setText("longer"));
    EXPECT_EQ(7u, s.size());
    EXPECT_STREQ("longer", s.cString());
    EXPECT_TRUE(s.setText("ab"));
    EXPECT_EQ(3u, s.size());
}

TEST(framework_strings_SStringText, CountedSetTextCopiesWithoutExamining) {
    SString s("abcdef", 3);
    EXPECT_STREQ("abc", s.cString());
    EXPECT_EQ(4u, s.size());
    const char embedded[] = {'a', '\0', 'b'};
    EXPECT_TRUE(s.setText(embedded, 3));
    EXPECT_EQ(1u, s.length());
    EXPECT_EQ(4u, s.size());
    EXPECT_EQ('b', *s.at(2));
    EXPECT_FALSE(s.setText(nullptr, 2));
    EXPECT_EQ(4u, s.size()) << "a null text leaves the string as it was";
}

TEST(framework_strings_SStringText, CopiesNeverShareBuffers) {
    SString a("text");
    SString b(a);
    SString c;
    c = a;
    EXPECT_NE(a.cString(), b.cString());
    EXPECT_NE(a.cString(), c.cString());
    EXPECT_STREQ("text", b.cString());
    EXPECT_STREQ("text", c.cString());
    std::vector<SString> v;
    for (int i = 0; i < 20; ++i) {
        v.push_back(i % 2 ? SString("x") : SString());
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_STREQ(i % 2 ? "x" : "", v[i].cString());
        if (i % 2 == 0) {
            EXPECT_TRUE(ownsNoBuffer(v[i]));
        }
    }
}

TEST(framework_strings_SStringText, TextFromOwnBufferIsSafe) {
    struct Row {
        const char* id;
        const char* initial;
        void (*op)(SString&);
        const char* expected;
    };
    const Row rows[] = {
        {"self assign", "abcdef",
         [](SString& s) {
             const SString& self = s;
             s = self;
         },
         "abcdef"},
        {"setText own tail", "abcdef", [](SString& s) { EXPECT_TRUE(s.setText(s.at(2))); }, "cdef"},
        {"setText own head counted", "abcdef", [](SString& s) { EXPECT_TRUE(s.setText(s.cString(), 2)); },
         "ab"},
        {"setText own tail counted", "abcdef", [](SString& s) { EXPECT_TRUE(s.setText(s.at(3), 3)); }, "def"},
        {"append self", "abc", [](SString& s) { s.append(s); }, "abcabc"},
        {"append own tail", "abc", [](SString& s) { s.append(s.at(1)); }, "abcbc"},
        {"append self in reserved room", "abc",
         [](SString& s) {
             EXPECT_TRUE(s.reserve(16, 0));
             s.append(s.cString());
         },
         "abcabc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        SString s(row.initial);
        row.op(s);
        EXPECT_STREQ(row.expected, s.cString());
    }
}

TEST(framework_strings_SStringText, AppendGrowsExactly) {
    SString s("abc");
    s.append("def");
    EXPECT_STREQ("abcdef", s.cString());
    EXPECT_EQ(7u, s.size());
    const char* before = s.cString();
    s.append("").append(static_cast<const char*>(nullptr)).append(SString());
    EXPECT_EQ(before, s.cString());
    EXPECT_EQ(7u, s.size());
    SString e;
    e.append(SString("x"));
    EXPECT_STREQ("x", e.cString());
    EXPECT_EQ(2u, e.size());
}

TEST(framework_strings_SStringText, WideConstructorAndAssignWideTo) {
    SString s(u"abc\u00e9");
    EXPECT_STREQ("abc\xe9", s.cString());
    SString fails(u"a\u20acb");
    EXPECT_TRUE(fails.isEmpty());

    SString t("previous");
    EXPECT_TRUE(SString::assignWideTo(t, u"xy"));
    EXPECT_STREQ("xy", t.cString());
    EXPECT_FALSE(SString::assignWideTo(t, u"\u4e2d"));
    EXPECT_TRUE(ownsNoBuffer(t)) << "a failed conversion clears the target";
    t = "previous";
    EXPECT_FALSE(SString::assignWideTo(t, nullptr));
    EXPECT_TRUE(ownsNoBuffer(t));
    EXPECT_TRUE(SString::assignWideTo(t, u"abcdef", 3));
    EXPECT_STREQ("abc", t.cString());
    EXPECT_TRUE(SString::assignTo(t, "narrow"));
    EXPECT_STREQ("narrow", t.cString());
}

TEST(framework_strings_SStringSize, ResizeKeepsTextAndAlwaysTerminates) {
    SString s("abc\n");
    ASSERT_EQ(5u, s.size());
    EXPECT_TRUE(s.resize(4, 0));
    EXPECT_STREQ("abc", s.cString());
    EXPECT_EQ(4u, s.size());
    EXPECT_TRUE(s.resize(4, 0));
    EXPECT_TRUE(s.resize(8, 'x'));
    EXPECT_STREQ("abc", s.cString()) << "growth keeps the old terminator";
    EXPECT_EQ(8u, s.size());
    EXPECT_TRUE(s.resize(2, 0));
    EXPECT_STREQ("a", s.cString());

    SString e;
    EXPECT_TRUE(e.resize(5, 'x'));
    EXPECT_EQ(5u, e.size());
    EXPECT_EQ(4u, e.length()) << "from the empty state the last character is a terminator";
    EXPECT_STREQ("xxxx", e.cString());
}

TEST(framework_strings_SStringSize, ReserveGrowsOnlyAndAlwaysTerminates) {
    SString s("ab");
    const char* before = s.cString();
    EXPECT_TRUE(s.reserve(2, 0));
    EXPECT_TRUE(s.reserve(3, 0));
    EXPECT_EQ(before, s.cString());
    EXPECT_TRUE(s.reserve(10, 0));
    EXPECT_EQ(10u, s.size());
    EXPECT_STREQ("ab", s.cString());
    for (uint32_t i = 2; i < 10; ++i) {
        EXPECT_EQ(0, *s.at(i));
    }

    SString e;
    EXPECT_TRUE(e.reserve(4, 'y'));
    EXPECT_STREQ("yyy", e.cString());

    SString b;
    char* p = b.buffer(6, 0);
    ASSERT_NE(nullptr, p);
    std::memcpy(p, "hello", 6);
    EXPECT_STREQ("hello", b.cString());
    EXPECT_EQ(6u, b.size());
}

TEST(framework_strings_SStringSize, ReallocateReplacesOnlyOnOtherSizes) {
    SString s("abc");
    const char* before = s.cString();
    EXPECT_TRUE(s.reallocate(4));
    EXPECT_EQ(before, s.cString());
    EXPECT_TRUE(s.reallocate(9));
    EXPECT_EQ(9u, s.size());
    EXPECT_EQ(0u, s.length()) << "a fresh buffer reads as an empty text";
    SString e;
    EXPECT_FALSE(e.reallocate(0));
}

TEST(framework_strings_SStringFind, Table) {
    struct Row {
        const char* text;
        char c;
        uint32_t position;
        int32_t expected;
    };
    const Row rows[] = {
        {"fe80::1%4", '%', 0, 7},   {"fe80::1%4", 'z', 0, -1},
        {"fe80::1%4", 'f', 1, -1},  {"fe80::1%4", ':', 5, 5},
        {"fe80::1%4", '\0', 0, 9},  {"fe80::1%4", '4', 9, -1},
        {"fe80::1%4", '\0', 9, 9},  {"fe80::1%4", '\0', 10, -1},
        {"fe80::1%4", '4', 11, -1}, {"", '\0', 0, -1},
        {"", 'a', 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.text << " '" << row.c << "' from " << row.position);
        SString s(row.text);
        EXPECT_EQ(row.expected, s.find(row.c, row.position, 0));
    }
}

TEST(framework_strings_SStringCompare, Table) {
    struct Row {
        const char* a;
        const char* b;
        int flag;
        int32_t expected;
    };
    const Row rows[] = {
        {"", nullptr, 0, 0},    {"", "", 0, 0},        {"", "", 1, 0},         {"", "a", 0, -1},
        {"", "a", 1, -1},       {"a", "", 0, 1},       {"a", nullptr, 1, 1},   {"abc", "ABC", 0, 1},
        {"abc", "ABC", 1, 0},   {"abc", "ABC", 2, 1},  {"abc", "abd", 0, -1},  {"abd", "abc", 0, 1},
        {"abc", "abcd", 0, -1}, {"abcd", "abc", 0, 1}, {"\xe9", "e", 0, 1},    {"a\xff", "a\x01", 0, 1},
        {"ABD", "abc", 1, 1},   {"a_", "aZ", 1, -1},   {"same", "same", 0, 0}, {"Same", "sAME", -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << row.a << "\" vs \"" << (row.b ? row.b : "(null)") << "\" flag " << row.flag);
        SString s(row.a);
        EXPECT_EQ(row.expected, s.compare(0, row.b, row.flag));
        EXPECT_EQ(row.expected, s.compare(0, SString(row.b), row.flag));
    }
}

TEST(framework_strings_SStringCompare, PositionAtOrBeyondSizeCountsAsEmpty) {
    SString s("abc");
    EXPECT_EQ(0, s.compare(1, "bc", 0));
    EXPECT_EQ(1, s.compare(3, "", 0)) << "the terminator is inside the buffer";
    EXPECT_EQ(-1, s.compare(4, "x", 0));
    EXPECT_EQ(0, s.compare(4, "", 0));
    EXPECT_EQ(-1, s.compare(100, "x", 1));
}

TEST(framework_strings_SStringCompare, EqualityAndOrder) {
    SString abc("abc");
    EXPECT_TRUE(abc.equals("abc"));
    EXPECT_FALSE(abc.equals("ABC"));
    EXPECT_TRUE(abc.differsFrom("ABC"));
    EXPECT_TRUE(abc.differs(SString("abd")));
    EXPECT_FALSE(abc.differs(SString("abc")));
    EXPECT_TRUE(SString().equals(nullptr));

    std::map<SString, int> m;
    m[SString("b")] = 1;
    m[SString("B")] = 2;
    m[SString()] = 3;
    m[SString("a")] = 4;
    std::vector<std::string> order;
    for (const auto& kv : m) {
        order.emplace_back(kv.first.cString());
    }
    EXPECT_EQ((std::vector<std::string>{"", "B", "a", "b"}), order);
    EXPECT_TRUE(SString() < SString("\x01"));
    EXPECT_FALSE(SString() < SString(""));
}

TEST(framework_strings_FreeComparison, Table) {
    struct Row {
        const char* id;
        int32_t actual;
        int32_t expected;
    };
    const Row rows[] = {
        {"normalize -7", normalizeCompareResult(-7), -1},
        {"normalize 0", normalizeCompareResult(0), 0},
        {"normalize 42", normalizeCompareResult(42), 1},
        {"text sensitive", compareText("a", "B", 0), 1},
        {"text insensitive", compareText("a", "B", 1), -1},
        {"text flag 5", compareText("abc", "ABC", 5), 1},
        {"text null", compareText(nullptr, "", 0), 0},
        {"nocase", compareTextNoCase("HeLLo", "hello"), 0},
        {"nocase less", compareTextNoCase("apple", "BANANA"), -1},
        {"nocaseN equal prefix", compareTextNoCaseN("ABCx", "abcy", 3), 0},
        {"nocaseN differs", compareTextNoCaseN("ABCx", "abcy", 4), -1},
        {"nocaseN zero", compareTextNoCaseN("a", "b", 0), 0},
        {"nocaseN shorter", compareTextNoCaseN("ab", "abc", 5), -1},
        {"wide nocase", compareWideTextNoCase(u"HeLLo", u"hello"), 0},
        {"wide nocase greater", compareWideTextNoCase(u"\u4e2d", u"a"), 1},
        {"wide nocaseN", compareWideTextNoCaseN(u"ABx", u"aby", 2), 0},
        {"wide nocaseN differs", compareWideTextNoCaseN(u"ABx", u"aby", 3), -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, row.actual) << row.id;
    }
}

TEST(framework_strings_FreeSearch, FindTextNoCase) {
    const char* text = "xAbC";
    EXPECT_EQ(text + 1, findTextNoCase(text, "abc"));
    EXPECT_EQ(nullptr, findTextNoCase("aaab", "aab")) << "the scan resumes after the mismatch";
    EXPECT_EQ(text, findTextNoCase(text, ""));
    EXPECT_EQ(text, findTextNoCase(text, nullptr));
    EXPECT_EQ(nullptr, findTextNoCase("", "a"));
    EXPECT_EQ(nullptr, findTextNoCase(nullptr, "a"));
    EXPECT_EQ(nullptr, findTextNoCase("ab", "abc"));
    const char* t2 = "hello WORLD";
    EXPECT_EQ(t2 + 6, findTextNoCase(t2, "world"));

    const char16_t* w = u"xAbC";
    EXPECT_EQ(w + 1, findWideTextNoCase(w, u"abc"));
    EXPECT_EQ(nullptr, findWideTextNoCase(u"aaab", u"aab"));
    EXPECT_EQ(w, findWideTextNoCase(w, u""));
    EXPECT_EQ(nullptr, findWideTextNoCase(u"", u"a"));
}

TEST(framework_strings_SWideStringText, SetTextSizeAndBuffer) {
    SWideString w(u"h\u00e9llo");
    EXPECT_EQ(5u, w.length());
    EXPECT_EQ(6u, w.size());
    EXPECT_EQ(u'\u00e9', *w.at(1));
    SWideString copy(w);
    EXPECT_NE(copy.cString(), w.cString());
    EXPECT_EQ(0, compareWideTextNoCase(copy.cString(), u"H\u00e9LLO"));
    EXPECT_TRUE(w.setText(w.cString() + 1));
    EXPECT_EQ(0, compareWideTextNoCase(w.cString(), u"\u00e9llo"));
    EXPECT_TRUE(w.setText(u""));
    EXPECT_EQ(0u, w.size());
    char16_t* p = w.buffer(3, 0);
    ASSERT_NE(nullptr, p);
    p[0] = u'a';
    EXPECT_EQ(1u, w.length());
    EXPECT_TRUE(w.reallocate(3));
    EXPECT_TRUE(w.reserve(8, u'z'));
    EXPECT_EQ(8u, w.size());
    w.clear();
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(0u, w.size());
    SWideString e;
    EXPECT_TRUE(e.reserve(3, u'q'));
    EXPECT_EQ(2u, e.length());
}
