#include "platform/win32/DebugConsole.h"
#include "platform/win32/FileIO.h"
#include "platform/win32/LastError.h"
#include "platform/win32/LocalTime.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/ThreadId.h"
#include "tests/platform/win32/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(platform_win32_DebugConsole, AppendsToTheNamedFileOrDiscards) {
    TempFolder folder;
    std::string console = folder.file("console.txt");
    unsetenv(kDebugConsoleVariable);
    OutputDebugStringA("lost");
    setenv(kDebugConsoleVariable, console.c_str(), 1);
    OutputDebugStringA("Module ");
    OutputDebugStringA("X");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("\r\n");
    unsetenv(kDebugConsoleVariable);
    EXPECT_EQ("Module X\r\n", readAll(console));
}

TEST(platform_win32_ModulePath, OverriddenByEnvironmentAndCut) {
    char buffer[16];
    setenv(kHostExecutableVariable, "/some/where/host-program", 1);
    char full[64];
    EXPECT_EQ(24u, GetModuleFileNameA(nullptr, full, sizeof full));
    EXPECT_STREQ("/some/where/host-program", full);
    EXPECT_EQ(16u, GetModuleFileNameA(nullptr, buffer, sizeof buffer));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_STREQ("/some/where/hos", buffer);
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(8), full, sizeof full));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());

    unsetenv(kHostExecutableVariable);
    std::string own(4096, '\0');
    uint32_t n = GetModuleFileNameA(nullptr, &own[0], static_cast<uint32_t>(own.size()));
    ASSERT_GT(n, 0u);
    own.resize(n);
    EXPECT_NE(std::string::npos, own.find("platform_win32_console_and_files_test"));
}

TEST(platform_win32_Files, OpenAlwaysAppendsAndNeverTruncates) {
    TempFolder folder;
    std::string path = folder.file("VFTest.log");
    for (int round = 0; round < 2; ++round) {
        HANDLE file =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        EXPECT_EQ(round == 0 ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS, GetLastError());
        EXPECT_EQ(round == 0 ? 0u : 4u, SetFilePointer(file, 0, nullptr, FILE_END));
        uint32_t written = 0;
        EXPECT_TRUE(WriteFile(file, "ab\r\n", 4, &written, nullptr));
        EXPECT_EQ(4u, written);
        EXPECT_TRUE(FlushFileBuffers(file));
        EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ("ab\r\nab\r\n", readAll(path));

    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    char data[16] = {};
    uint32_t read = 0;
    EXPECT_EQ(2u, SetFilePointer(file, 2, nullptr, FILE_BEGIN));
    EXPECT_TRUE(ReadFile(file, data, sizeof data, &read, nullptr));
    EXPECT_EQ(6u, read);
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -100, nullptr, FILE_CURRENT));
    EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
    EXPECT_TRUE(CloseHandle(file));
}

// Sparse files: the seeks make them large, only a few bytes are written.
TEST(platform_win32_Files, GrowPastTwoAndFourGiB) {
    TempFolder folder;
    std::string path = folder.file("large.bin");
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    uint32_t written = 0;
    int32_t high = 0;
    EXPECT_EQ(0x7FFFFFFEu, SetFilePointer(file, 0x7FFFFFFE, &high, FILE_BEGIN));
    EXPECT_EQ(0, high);
    EXPECT_TRUE(WriteFile(file, "abcd", 4, &written, nullptr));
    EXPECT_EQ(4u, written);
    EXPECT_EQ(0x80000002u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));

    high = 1;
    EXPECT_EQ(0x10u, SetFilePointer(file, 0x10, &high, FILE_BEGIN));
    EXPECT_EQ(1, high);
    EXPECT_TRUE(WriteFile(file, "ef", 2, &written, nullptr));
    EXPECT_EQ(2u, written);
    high = 0;
    EXPECT_EQ(0x12u, SetFilePointer(file, 0, &high, FILE_END));
    EXPECT_EQ(1, high);
    // A position past 32 bits cannot be told without the high part.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, nullptr, FILE_END));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    high = -1;
    EXPECT_EQ(0x10u, SetFilePointer(file, -2, &high, FILE_END));
    EXPECT_EQ(1, high);

    high = 0;
    EXPECT_EQ(0x7FFFFFFEu, SetFilePointer(file, 0x7FFFFFFE, &high, FILE_BEGIN));
    char data[4] = {};
    uint32_t read = 0;
    EXPECT_TRUE(ReadFile(file, data, sizeof data, &read, nullptr));
    EXPECT_EQ(4u, read);
    EXPECT_EQ(0, std::memcmp(data, "abcd", 4));
    EXPECT_TRUE(CloseHandle(file));

    // The image writer's stdio files take their offsets from the build.
    std::FILE* stream = std::fopen(folder.file("large-stdio.bin").c_str(), "wb");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(0, fseeko(stream, static_cast<off_t>(0x7FFFFFFE), SEEK_SET));
    EXPECT_EQ(4u, std::fwrite("abcd", 1, 4, stream));
    EXPECT_EQ(0, std::fflush(stream));
    EXPECT_EQ(0, std::fclose(stream));
}

TEST(platform_win32_Files, Failures) {
    TempFolder folder;
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA(folder.file("none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(folder.file("no/such/folder").c_str(), GENERIC_WRITE, 0,
                                                nullptr, OPEN_ALWAYS, 0, nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA(folder.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    uint32_t written = 7;
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(nullptr, 0, nullptr, FILE_END));
}

TEST(platform_win32_LocalTime, TimeOfDayTexts) {
    SYSTEMTIME time = {};
    time.wYear = 2024;
    time.wMonth = 5;
    time.wDay = 17;
    time.wHour = 14;
    time.wMinute = 5;
    time.wSecond = 9;
    struct Case {
        uint32_t flags;
        const char* format;
        const char* expected;
    } cases[] = {
        {TIME_FORCE24HOURFORMAT, nullptr, "14:05:09"},
        {0, nullptr, "14:05:09"},
        {TIME_NOSECONDS, nullptr, "14:05"},
        {0, "h:mm:ss tt", "2:05:09 PM"},
        {TIME_FORCE24HOURFORMAT, "h:mm:ss tt", "14:05:09 "},
        {0, "HH'h'mm", "14h05"},
    };
    for (const Case& c : cases) {
        char text[256];
        int32_t n = GetTimeFormatA(LOCALE_USER_DEFAULT, c.flags, &time, c.format, text, sizeof text);
        EXPECT_STREQ(c.expected, text) << c.flags << " " << (c.format ? c.format : "(default)");
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.expected) + 1), n);
    }
    char small[4];
    EXPECT_EQ(9, GetTimeFormatA(0, 0, &time, nullptr, nullptr, 0));
    EXPECT_EQ(0, GetTimeFormatA(0, 0, &time, nullptr, small, sizeof small));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    time.wHour = 24;
    EXPECT_EQ(0, GetTimeFormatA(0, 0, &time, nullptr, small, sizeof small));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(platform_win32_LocalTime, FollowsTheVirtualClockInTheTimeZone) {
    setenv("TZ", "UTC", 1);
    tzset();
    QxClock::setVirtualClock(true);
    QxClock::setSystemTimeMicroseconds(1715954709042000LL); // 2024-05-17 14:05:09.042 UTC
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    EXPECT_EQ(2024, now.wYear);
    EXPECT_EQ(5, now.wMonth);
    EXPECT_EQ(17, now.wDay);
    EXPECT_EQ(14, now.wHour);
    EXPECT_EQ(5, now.wMinute);
    EXPECT_EQ(9, now.wSecond);
    EXPECT_EQ(42, now.wMilliseconds);
    char text[16];
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, text, sizeof text);
    EXPECT_STREQ("14:05:09", text);
    setenv("TZ", "UTC-2", 1);
    tzset();
    GetLocalTime(&now);
    EXPECT_EQ(16, now.wHour);
    QxClock::setVirtualClock(false);
    unsetenv("TZ");
    tzset();
}

TEST(platform_win32_ThreadId, MainThreadIsTheProcessAndThreadsDiffer) {
    EXPECT_EQ(static_cast<uint32_t>(getpid()), GetCurrentThreadId());
    uint32_t other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(GetCurrentThreadId(), other);
}

TEST(platform_win32_MessageBox, ScriptedAnswersThenDefaultButton) {
    QxMessageBox::script({IDRETRY});
    uint32_t style = MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3 | MB_TASKMODAL | MB_SETFOREGROUND;
    EXPECT_EQ(IDRETRY, MessageBoxA(nullptr, "text", "caption", style));
    EXPECT_EQ(IDIGNORE, MessageBoxA(nullptr, "again", nullptr, style));
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "ok", "c", MB_OK));
    EXPECT_EQ(IDNO, MessageBoxA(nullptr, "yes/no", "c", MB_YESNO | MB_DEFBUTTON2));
    std::vector<QxMessageBox::Call> calls = QxMessageBox::calls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("text", calls[0].text);
    EXPECT_EQ("caption", calls[0].caption);
    EXPECT_EQ(0x12212u, calls[0].type);
    EXPECT_EQ("(null)", calls[1].caption);
}

} // namespace
