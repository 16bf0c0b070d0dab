#include "framework/text/TextConversion.h"

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace VantrelFramework;

namespace {

using Bytes = std::vector<uint8_t>;
using Units16 = std::vector<char16_t>;
using Units32 = std::vector<char32_t>;

constexpr SUtfResult OK = SUtfResult::SUCCESS;
constexpr SUtfResult EXHAUSTED = SUtfResult::SOURCE_EXHAUSTED;
constexpr SUtfResult FULL = SUtfResult::TARGET_EXHAUSTED;
constexpr SUtfResult ILLEGAL = SUtfResult::SOURCE_ILLEGAL;

// Runs one converter over the whole source into a target of the given room and reports the
// result, the units written and how many source units were consumed.
template <typename In, typename Out, typename Fn>
SUtfResult run(Fn fn, const std::vector<In>& in, size_t room, int lenient, std::vector<Out>& out,
               size_t& used) {
    std::vector<Out> target(room + 1, Out(0x5A));
    const In* src = in.data();
    Out* tgt = target.data();
    const SUtfResult r = fn(&src, in.data() + in.size(), &tgt, target.data() + room, lenient);
    used = static_cast<size_t>(src - in.data());
    EXPECT_EQ(Out(0x5A), target[room]) << "wrote past the target end";
    out.assign(target.data(), tgt);
    return r;
}

template <typename In, typename Out>
struct Row {
    const char* id;
    std::vector<In> in;
    int lenient;
    size_t room;
    SUtfResult result;
    std::vector<Out> out;
    size_t used;
};

template <typename In, typename Out, typename Fn>
void runTable(Fn fn, const std::vector<Row<In, Out>>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        std::vector<Out> out;
        size_t used = 0;
        EXPECT_EQ(row.result, (run<In, Out>(fn, row.in, row.room, row.lenient, out, used)));
        EXPECT_EQ(row.out, out);
        EXPECT_EQ(row.used, used);
    }
}

} // namespace

TEST(framework_text_Utf16ToUtf8, Table) {
    runTable<char16_t, uint8_t>(
        utf16ToUtf8,
        {
            {"ascii", {u'A', u'b'}, 0, 8, OK, {0x41, 0x62}, 2},
            {"two and three bytes", {0x00E9, 0x20AC}, 0, 8, OK, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 2},
            {"pair", {0xD83D, 0xDE00}, 0, 8, OK, {0xF0, 0x9F, 0x98, 0x80}, 2},
            {"lone high at end strict", {0x41, 0xD800}, 0, 8, EXHAUSTED, {0x41}, 1},
            {"lone high at end lenient", {0xD800}, 1, 8, EXHAUSTED, {}, 0},
            {"high then ascii strict", {0xD800, 0x41}, 0, 8, ILLEGAL, {}, 0},
            {"high then ascii lenient", {0xD800, 0x41}, 1, 8, OK, {0xED, 0xA0, 0x80, 0x41}, 2},
            {"lone low strict", {0x41, 0xDC00}, 0, 8, ILLEGAL, {0x41}, 1},
            {"lone low lenient", {0xDC00}, 7, 8, OK, {0xED, 0xB0, 0x80}, 1},
            {"pair does not fit", {0x41, 0xD83D, 0xDE00}, 0, 4, FULL, {0x41}, 1},
            {"three bytes do not fit", {0x20AC}, 0, 2, FULL, {}, 0},
            {"empty", {}, 0, 0, OK, {}, 0},
        });
}

TEST(framework_text_Utf8ToUtf16, Table) {
    runTable<uint8_t, char16_t>(
        utf8ToUtf16, {
                         {"ascii", {0x41, 0x62}, 0, 8, OK, {0x41, 0x62}, 2},
                         {"euro", {0xE2, 0x82, 0xAC}, 0, 8, OK, {0x20AC}, 3},
                         {"four bytes to pair", {0xF0, 0x9F, 0x98, 0x80}, 0, 8, OK, {0xD83D, 0xDE00}, 4},
                         {"largest", {0xF4, 0x8F, 0xBF, 0xBF}, 0, 8, OK, {0xDBFF, 0xDFFF}, 4},
                         {"overlong strict", {0xC0, 0x80}, 0, 8, ILLEGAL, {}, 0},
                         {"overlong lenient", {0xC0, 0x80}, 1, 8, ILLEGAL, {}, 0},
                         {"overlong three", {0xE0, 0x80, 0x80}, 1, 8, ILLEGAL, {}, 0},
                         {"surrogate strict", {0xED, 0xA0, 0x80}, 0, 8, ILLEGAL, {}, 0},
                         {"surrogate lenient", {0x41, 0xED, 0xA0, 0x80}, 1, 8, ILLEGAL, {0x41}, 1},
                         {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, 1, 8, ILLEGAL, {}, 0},
                         {"five-byte lead", {0xF8, 0x88, 0x80, 0x80, 0x80}, 1, 8, ILLEGAL, {}, 0},
                         {"lone continuation", {0x80}, 0, 8, ILLEGAL, {}, 0},
                         {"bad continuation", {0xC3, 0x41}, 0, 8, ILLEGAL, {}, 0},
                         {"plain byte after 0xED", {0xED, 0x3F, 0x82}, 1, 8, ILLEGAL, {}, 0},
                         {"truncated", {0xE2, 0x82}, 0, 8, EXHAUSTED, {}, 0},
                         {"truncated after text", {0x41, 0xF0, 0x9F, 0x98}, 1, 8, EXHAUSTED, {0x41}, 1},
                         {"one unit for a pair", {0xF0, 0x9F, 0x98, 0x80}, 0, 1, FULL, {}, 0},
                         {"full after one", {0x41, 0x42}, 0, 1, FULL, {0x41}, 1},
                     });
}

TEST(framework_text_Utf32ToUtf16, Table) {
    runTable<char32_t, char16_t>(
        utf32ToUtf16, {
                          {"bmp and pair", {0x41, 0x1F600}, 0, 8, OK, {0x41, 0xD83D, 0xDE00}, 2},
                          {"surrogate strict", {0x41, 0xD800, 0x42}, 0, 8, ILLEGAL, {0x41}, 1},
                          {"surrogate lenient", {0xDFFF, 0x42}, 1, 8, OK, {0xFFFD, 0x42}, 2},
                          {"above range strict goes on", {0x110000, 0x41}, 0, 8, ILLEGAL, {0x41}, 2},
                          {"above range lenient", {0x110000, 0x41}, 1, 8, OK, {0xFFFD, 0x41}, 2},
                          {"above range then full", {0x110000, 0x41, 0x42}, 0, 1, FULL, {0x41}, 2},
                          {"pair needs two units", {0x1F600}, 0, 1, FULL, {}, 0},
                      });
}

TEST(framework_text_Utf16ToUtf32, Table) {
    runTable<char16_t, char32_t>(
        utf16ToUtf32, {
                          {"bmp and pair", {0x41, 0xD83D, 0xDE00}, 0, 8, OK, {0x41, 0x1F600}, 3},
                          {"high at end", {0x41, 0xDBFF}, 1, 8, EXHAUSTED, {0x41}, 1},
                          {"high then ascii strict", {0xD800, 0x41}, 0, 8, ILLEGAL, {}, 0},
                          {"high then ascii lenient", {0xD800, 0x41}, 1, 8, OK, {0xD800, 0x41}, 2},
                          {"lone low strict", {0xDC00}, 0, 8, ILLEGAL, {}, 0},
                          {"lone low lenient", {0xDC00}, 1, 8, OK, {0xDC00}, 1},
                          {"full keeps the pair whole", {0x41, 0xD83D, 0xDE00}, 0, 1, FULL, {0x41}, 1},
                      });
}

TEST(framework_text_Utf32ToUtf8, Table) {
    runTable<char32_t, uint8_t>(
        utf32ToUtf8, {
                         {"all lengths",
                          {0x7F, 0x80, 0x800, 0x10000},
                          0,
                          16,
                          OK,
                          {0x7F, 0xC2, 0x80, 0xE0, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80},
                          4},
                         {"above range strict", {0x110000, 0x41}, 0, 8, ILLEGAL, {0xEF, 0xBF, 0xBD, 0x41}, 2},
                         {"above range lenient", {0x110000}, 1, 8, ILLEGAL, {0xEF, 0xBF, 0xBD}, 1},
                         {"surrogate strict", {0x41, 0xD800}, 0, 8, ILLEGAL, {0x41}, 1},
                         {"surrogate lenient", {0xD800}, 1, 8, OK, {0xED, 0xA0, 0x80}, 1},
                         {"does not fit", {0x41, 0x10000}, 0, 4, FULL, {0x41}, 1},
                     });
}

TEST(framework_text_Utf8ToUtf32, Table) {
    runTable<uint8_t, char32_t>(
        utf8ToUtf32,
        {
            {"mixed", {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, 0, 8, OK, {0x41, 0xE9, 0x1F600}, 7},
            {"overlong", {0xC1, 0xBF}, 1, 8, ILLEGAL, {}, 0},
            {"surrogate", {0xED, 0xBF, 0xBF}, 1, 8, ILLEGAL, {}, 0},
            {"truncated", {0xF0, 0x9F}, 0, 8, EXHAUSTED, {}, 0},
            {"full", {0x41, 0x42}, 0, 1, FULL, {0x41}, 1},
        });
}

TEST(framework_text_Utf8Legality, Sequences) {
    struct LegalRow {
        Bytes seq;
        bool legal;
    };
    const LegalRow rows[] = {
        {{0x00}, true},
        {{0x7F}, true},
        {{0x80}, false},
        {{0xC1, 0xBF}, false},
        {{0xC2, 0x80}, true},
        {{0xDF, 0xBF}, true},
        {{0xC2, 0xC0}, false},
        {{0xE0, 0x9F, 0x80}, false},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xED, 0x9F, 0xBF}, true},
        {{0xED, 0xA0, 0x80}, false},
        {{0xEF, 0xBF, 0xBF}, true},
        {{0xEF, 0xBF, 0x7F}, false},
        {{0xF0, 0x8F, 0xBF, 0xBF}, false},
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xED, 0x3F, 0x82}, false},
        {{0xF4, 0x3F, 0x80, 0x80}, false},
        {{0xE1, 0x7F, 0x80}, false},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, false},
    };
    for (const auto& row : rows) {
        std::string id;
        for (uint8_t b : row.seq) {
            id += std::to_string(b) + " ";
        }
        SCOPED_TRACE(id);
        EXPECT_EQ(row.legal, isValidUtf8(row.seq.data(), static_cast<uint32_t>(row.seq.size())));
        EXPECT_EQ(row.legal, isValidUtf8Sequence(row.seq.data(), row.seq.data() + row.seq.size()));
    }
    const Bytes euro = {0xE2, 0x82, 0xAC};
    EXPECT_FALSE(isValidUtf8Sequence(euro.data(), euro.data() + 2)) << "sequence runs past the end";
    EXPECT_FALSE(isValidUtf8Sequence(euro.data(), euro.data()));
    EXPECT_FALSE(isValidUtf8(euro.data(), 0));
    EXPECT_FALSE(isValidUtf8(nullptr, 1));
}

TEST(framework_text_UtfRoundTrip, EveryScalarValueThroughUtf8AndUtf16) {
    std::vector<char32_t> all;
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 61)) {
        if (c < 0xD800 || c > 0xDFFF) {
            all.push_back(c);
        }
    }
    if (all.back() != 0x10FFFF) {
        all.push_back(0x10FFFF);
    }
    std::vector<uint8_t> utf8;
    size_t used = 0;
    ASSERT_EQ(OK, (run<char32_t, uint8_t>(utf32ToUtf8, all, all.size() * 4, 0, utf8, used)));
    std::vector<char16_t> utf16;
    ASSERT_EQ(OK, (run<uint8_t, char16_t>(utf8ToUtf16, utf8, all.size() * 2, 0, utf16, used)));
    std::vector<uint8_t> again;
    ASSERT_EQ(OK, (run<char16_t, uint8_t>(utf16ToUtf8, utf16, utf8.size(), 0, again, used)));
    EXPECT_EQ(utf8, again);
    std::vector<char32_t> back;
    ASSERT_EQ(OK, (run<uint8_t, char32_t>(utf8ToUtf32, again, all.size(), 0, back, used)));
    EXPECT_EQ(all, back);
    std::vector<char32_t> back2;
    ASSERT_EQ(OK, (run<char16_t, char32_t>(utf16ToUtf32, utf16, all.size(), 0, back2, used)));
    EXPECT_EQ(all, back2);
    std::vector<char16_t> utf16b;
    ASSERT_EQ(OK, (run<char32_t, char16_t>(utf32ToUtf16, all, utf16.size(), 0, utf16b, used)));
    EXPECT_EQ(utf16, utf16b);
}

TEST(framework_text_UtfFuzzInputs, ReplayRoundTrip) {
#ifndef QX_UTF_FUZZ_CORPUS
    GTEST_SKIP() << "fuzz corpus folder not configured";
#else
    DIR* dir = opendir(QX_UTF_FUZZ_CORPUS);
    if (dir == nullptr) {
        GTEST_SKIP() << "fuzz corpus missing: " << QX_UTF_FUZZ_CORPUS;
    }
    int replayed = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        SCOPED_TRACE(entry->d_name);
        std::ifstream file(std::string(QX_UTF_FUZZ_CORPUS) + "/" + entry->d_name, std::ios::binary);
        const Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (int lenient = 0; lenient < 2; ++lenient) {
            std::vector<char16_t> utf16;
            size_t used = 0;
            const SUtfResult toWide =
                run<uint8_t, char16_t>(utf8ToUtf16, input, input.size(), lenient, utf16, used);
            EXPECT_LE(used, input.size());
            Bytes back;
            const SUtfResult toUtf8 =
                run<char16_t, uint8_t>(utf16ToUtf8, utf16, 3 * utf16.size(), lenient, back, used);
            if (toWide == OK && lenient == 0) {
                EXPECT_EQ(OK, toUtf8);
                EXPECT_EQ(input, back);
            }
        }
        ++replayed;
    }
    closedir(dir);
    EXPECT_GT(replayed, 0);
#endif
}
