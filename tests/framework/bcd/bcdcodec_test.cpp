#include "framework/bcd/BcdCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace VantrelFramework;

TEST(BcdCodec, PackTable) {
    struct Row {
        const char* id;
        std::string text;
        uint32_t size;
        bool ok;
        std::vector<uint8_t> bytes; // the whole buffer afterwards (starts 0xEE)
    };
    const Row rows[] = {
        {"odd with signs", "123*#", 3, true, {0x12, 0x3A, 0xBF}},
        {"even", "09 -", 2, true, {0x09, 0xCD}},
        {"plus", "+", 1, true, {0xEF}},
        {"empty", "", 0, true, {}},
        {"empty in room", "", 2, true, {0xEE, 0xEE}},
        {"too small", "123", 1, false, {0xEE}},
        {"letter", "12A4", 2, false, {0x12, 0x00}},
        {"letter first", "A", 1, false, {0x00}},
        {"larger buffer", "12", 3, true, {0x12, 0xEE, 0xEE}},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> out(row.size, 0xEE);
        bool ok = packDigits(row.text.data(), static_cast<uint32_t>(row.text.size()), out.data(), row.size);
        EXPECT_EQ(ok, row.ok) << row.id;
        EXPECT_EQ(out, row.bytes) << row.id;
    }
}

TEST(BcdCodec, UnpackTable) {
    const uint8_t packed[] = {0x12, 0x3A, 0xBF};
    char out[8];
    std::memset(out, 'x', sizeof out);
    ASSERT_TRUE(unpackDigits(packed, 3, out, 6));
    EXPECT_EQ(std::string(out, 7), std::string("123*#\0x", 7));

    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(unpackDigits(packed, 3, out, 5));
    EXPECT_EQ(std::string(out, 8), std::string(8, 'x')) << "nothing is written on failure";

    EXPECT_TRUE(unpackDigits(packed, 0, out, 0));
    const uint8_t all[] = {0xCD, 0xE0};
    ASSERT_TRUE(unpackDigits(all, 2, out, 4));
    EXPECT_EQ(std::string(out, 4), " -+0");
}

TEST(BcdCodec, SizeChecksCannotOverflow) {
    // (length + 1) / 2 and 2 * count wrap in 32 bits; neither may pass a tiny buffer.
    uint8_t one = 0xEE;
    EXPECT_FALSE(packDigits("1", 0xFFFFFFFFu, &one, 1));
    EXPECT_FALSE(packDigits("1", 0xFFFFFFFFu, &one, 0));
    EXPECT_EQ(one, 0xEE);
    char two[2] = {'x', 'x'};
    EXPECT_FALSE(unpackDigits(&one, 0x80000000u, two, 2));
    EXPECT_FALSE(unpackDigits(&one, 0x80000001u, two, 2));
    EXPECT_EQ(two[0], 'x');
}

TEST(BcdCodec, SymbolsAndNibbles) {
    const char* table = "0123456789*# -+";
    for (uint8_t code = 0; code < 15; ++code) {
        uint8_t got = 0xFF;
        ASSERT_TRUE(symbolToCode(table[code], got)) << int(code);
        EXPECT_EQ(got, code);
    }
    uint8_t got = 0;
    EXPECT_TRUE(symbolToCode('\0', got));
    EXPECT_EQ(got, 15);
    EXPECT_FALSE(symbolToCode('A', got));
    EXPECT_FALSE(symbolToCode('.', got));

    char pair[2];
    EXPECT_EQ(codesToSymbols(0xAB, pair), pair);
    EXPECT_EQ(pair[0], '*');
    EXPECT_EQ(pair[1], '#');
    EXPECT_EQ(highNibble(0x4F), 4);
    EXPECT_EQ(lowNibble(0x4F), 15);
    EXPECT_EQ(toHighNibble(0x1C), 0xC0);
    EXPECT_EQ(bcdValue(0x42), 42);
    EXPECT_EQ(bcdValue(0x99), 99);
}
