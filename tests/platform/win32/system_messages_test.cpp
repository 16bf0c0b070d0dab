#include "platform/win32/ErrorCodes.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SystemMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct MessageCase {
    uint32_t code;
    const char* text;
};

const MessageCase kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {121, "The semaphore timeout period has expired.\r\n"},
    {233, "No process is on the other end of the pipe.\r\n"},
    {1167, "The device is not connected.\r\n"},
    {10035, "A non-blocking socket operation could not be completed immediately.\r\n"},
    {10061, "No connection could be made because the target machine actively refused it.\r\n"},
};

TEST(platform_win32_SystemMessages, AllocatedTextFromTheTable) {
    for (const MessageCase& c : kMessages) {
        char* text = nullptr;
        uint32_t n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                    c.code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
        ASSERT_NE(nullptr, text) << c.code;
        EXPECT_EQ(std::string(c.text), text) << c.code;
        EXPECT_EQ(std::strlen(c.text), n) << c.code;
        EXPECT_EQ(nullptr, LocalFree(text));
    }
}

TEST(platform_win32_SystemMessages, EveryTableTextEndsWithFullStopAndLineEnd) {
    unsigned found = 0;
    for (uint32_t code = 0; code < 12000; ++code) {
        const char* text = qxSystemMessageText(code);
        if (text == nullptr)
            continue;
        ++found;
        std::string s(text);
        ASSERT_GE(s.size(), 4u) << code;
        EXPECT_EQ(".\r\n", s.substr(s.size() - 3)) << code;
        EXPECT_EQ(std::string::npos, s.find('%')) << code; // no inserts
    }
    EXPECT_GT(found, 50u);
}

TEST(platform_win32_SystemMessages, CallerBufferAndFailures) {
    char buffer[64];
    EXPECT_EQ(19u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0,
                                  buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("Access is denied.\r\n", buffer);

    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 10, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());

    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD,
                                 0, reinterpret_cast<char*>(&text), 0, nullptr));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());

    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

} // namespace
