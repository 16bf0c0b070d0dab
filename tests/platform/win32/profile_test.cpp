#include "platform/win32/ErrorCodes.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct ProfileCase {
    const char* id;
    const char* text;
    const char* section;
    const char* key;
    uint32_t expected;
};

const char kIni[] = "\xEF\xBB\xBF; comment line\r\n"
                    "[Modules]\r\n"
                    "VF_CMN_NET=2\r\n"
                    "  VF_CMN_USB =  3  \r\n"
                    "VF_QUOTED=\"7\"\r\n"
                    "VF_HEX=0x1A\r\n"
                    "VF_NEG=-1\r\n"
                    "VF_WORD=abc\r\n"
                    "VF_TAIL=12abc\r\n"
                    "VF_EMPTY=\r\n"
                    "VF_ZERO=0\r\n"
                    "VF_SENTINEL=6844\r\n"
                    "VF_CMN_NET=9\r\n"
                    ";VF_COMMENTED=5\r\n"
                    "no equals sign\r\n"
                    "[ Format ]\n"
                    "ShowTime=5\n"
                    "[Modules]\n"
                    "VF_LATER=4\n";

const ProfileCase kCases[] = {
    {"plain", kIni, "Modules", "VF_CMN_NET", 2},
    {"first of two", kIni, "Modules", "VF_CMN_NET", 2},
    {"blanks trimmed", kIni, "Modules", "VF_CMN_USB", 3},
    {"section any case", kIni, "MODULES", "vf_cmn_net", 2},
    {"quotes dropped", kIni, "Modules", "VF_QUOTED", 7},
    {"hexadecimal", kIni, "Modules", "VF_HEX", 26},
    {"negative", kIni, "Modules", "VF_NEG", 0xFFFFFFFFu},
    {"no digits", kIni, "Modules", "VF_WORD", 0},
    {"digits then text", kIni, "Modules", "VF_TAIL", 12},
    {"empty value is default", kIni, "Modules", "VF_EMPTY", 111},
    {"zero", kIni, "Modules", "VF_ZERO", 0},
    {"sentinel value", kIni, "Modules", "VF_SENTINEL", 6844},
    {"comment", kIni, "Modules", "VF_COMMENTED", 111},
    {"absent key", kIni, "Modules", "VF_NONE", 111},
    {"absent section", kIni, "Nothing", "VF_CMN_NET", 111},
    {"key of other section", kIni, "Format", "VF_CMN_NET", 111},
    {"section name trimmed", kIni, "Format", "ShowTime", 5},
    {"second section of same name ignored", kIni, "Modules", "VF_LATER", 111},
    {"empty text", "", "Modules", "VF_CMN_NET", 111},
    {"no line end", "[A]\nk=42", "A", "k", 42},
    {"unclosed section", "[A\nk=1", "A", "k", 1},
};

TEST(platform_win32_Profile, ReadsIntegersLikeThePlatform) {
    for (const ProfileCase& c : kCases) {
        std::string text(c.text);
        EXPECT_EQ(c.expected, qxProfileIntFromText(text.data(), text.size(), c.section, c.key, 111)) << c.id;
    }
}

TEST(platform_win32_Profile, FileErrorsAndDefaults) {
    char folder[] = "/tmp/qx_profile_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string path = std::string(folder) + "/Debug.ini";

    SetLastError(0);
    EXPECT_EQ(6844u, GetPrivateProfileIntA("Modules", "A", 6844, path.c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fputs("[Modules]\nA=3\n", file);
    std::fclose(file);
    SetLastError(99);
    EXPECT_EQ(3u, GetPrivateProfileIntA("Modules", "A", 6844, path.c_str()));
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    EXPECT_EQ(6844u, GetPrivateProfileIntA("Modules", "B", 6844, path.c_str()));

    EXPECT_EQ(5u, GetPrivateProfileIntA(nullptr, "A", 5, path.c_str()));
    EXPECT_EQ(87u, GetLastError());
    EXPECT_EQ(5u, GetPrivateProfileIntA("Modules", nullptr, 5, path.c_str()));
    EXPECT_EQ(87u, GetLastError());
    EXPECT_EQ(5u, GetPrivateProfileIntA("Modules", "A", 5, nullptr));

    unlink(path.c_str());
    rmdir(folder);
}

} // namespace
