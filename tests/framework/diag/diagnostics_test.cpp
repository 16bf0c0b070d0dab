#include "framework/diag/Diagnostics.h"
#include "framework/log/SLogCapture.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace VantrelFramework;

namespace {

std::string triplets(const std::vector<uint8_t>& bytes, size_t count) {
    std::string text;
    char piece[8];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, " %02x", bytes[i]);
        text += piece;
    }
    return text;
}

TEST(framework_diag_HexDump, HeaderTripletsAndEllipsis) {
    std::vector<uint8_t> many(300);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<uint8_t>(i * 7 + 1);
    const uint8_t three[] = {0x01, 0xAB, 0xFF};
    EXPECT_STREQ("3 bytes: 01 ab ff", formatHexDump(three, 3, 200).cString());
    EXPECT_STREQ("0 bytes:", formatHexDump(three, 0, 200).cString());
    EXPECT_STREQ("0 bytes:", formatHexDump(nullptr, 0, 200).cString());
    EXPECT_EQ("300 bytes:" + triplets(many, 200) + "...", formatHexDump(many.data(), 300, 200).cString());
    EXPECT_EQ("200 bytes:" + triplets(many, 200), formatHexDump(many.data(), 200, 200).cString());
    EXPECT_STREQ("3 bytes: 01...", formatHexDump(three, 3, 1).cString());
    EXPECT_STREQ("3 bytes:...", formatHexDump(three, 3, 0).cString());
}

struct BufferCase {
    uint32_t size;
    uint32_t length;
    const char* expected; // null: the buffer is left untouched
};

TEST(framework_diag_HexDump, IntoABuffer) {
    const uint8_t data[] = {0x01, 0xAB, 0xFF, 0x10, 0x20, 0x30};
    const BufferCase cases[] = {
        {15, 3, nullptr},
        {16, 3, "3 bytes: 01..."},    // room for two triplets, the second gives way to "..."
        {18, 3, "3 bytes: 01 ab ff"}, // exactly enough
        {17, 3, "3 bytes: 01..."},    // the last triplet written gives way to "..."
        {64, 0, "0 bytes:"},
        {64, 6, "6 bytes: 01 ab ff 10 20 30"},
        {20, 6, "6 bytes: 01 ab..."},
    };
    for (const BufferCase& c : cases) {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        formatHexDumpToBuffer(data, c.length, buffer, c.size);
        if (c.expected == nullptr) {
            EXPECT_EQ(std::string(sizeof buffer, '#'), std::string(buffer, sizeof buffer)) << c.size;
            continue;
        }
        EXPECT_STREQ(c.expected, buffer) << c.size << "/" << c.length;
        EXPECT_LE(std::strlen(buffer) + 1, c.size);
        EXPECT_EQ('#', buffer[c.size]) << c.size << ": wrote past the buffer";
    }
}

TEST(framework_diag_SystemErrors, TextsWithoutLineEndAndFullStop) {
    EXPECT_STREQ("The system cannot find the file specified", getSystemErrorText(2).cString());
    EXPECT_STREQ("Access is denied", getSystemErrorText(5).cString());
    EXPECT_STREQ("", getSystemErrorText(0xDEAD).cString());
    EXPECT_EQ(42u, getSystemErrorText(2).size()); // shrunk to length + 1, not just terminated

    char buffer[kDiagnosticTextSize];
    formatSystemErrorCode(5, buffer);
    EXPECT_STREQ("Access is denied.\r\n", buffer);
    formatSystemErrorCode(0xDEAD, buffer);
    EXPECT_STREQ("UNKNOWN ERROR 0xDEAD!", buffer);

    SetLastError(87);
    EXPECT_EQ(87u, lastSystemError());
}

struct SourceCase {
    const char* id;
    const char* source;
    int32_t code;
    bool made;
    const char* expected;
};

TEST(framework_diag_SystemErrors, TextBySource) {
    SetLastError(5);
    errno = ENOENT;
    const SourceCase cases[] = {
        {"empty", kErrorSourceEmpty, 0, true, ""},
        {"empty with code", kErrorSourceEmpty, 2, false, "untouched"},
        {"runtime", kErrorSourceRuntime, 0, true, std::strerror(ENOENT)},
        {"system code", kErrorSourceSystemCode, 2, true, "The system cannot find the file specified.\r\n"},
        {"system code 0", kErrorSourceSystemCode, 0, false, "untouched"},
        {"last error", kErrorSourceLastError, 0, true, "Access is denied.\r\n"},
        {"text", "own text", 0, true, "own text"},
        {"text with code", "own text", 3, false, "untouched"},
    };
    for (const SourceCase& c : cases) {
        char buffer[kDiagnosticTextSize] = "untouched";
        bool made = !c.made;
        getErrorText(c.source, c.code, &made, buffer);
        EXPECT_EQ(c.made, made) << c.id;
        EXPECT_STREQ(c.expected, buffer) << c.id;
    }
    char buffer[kDiagnosticTextSize];
    bool made = false;
    getErrorText(u"wide text", 0, &made, buffer);
    EXPECT_TRUE(made);
    EXPECT_STREQ("wide text", buffer);
}

TEST(framework_diag_Assertions, TextsAndTheirCut) {
    char buffer[kDiagnosticTextSize + 1];
    buffer[kDiagnosticTextSize] = '#';
    formatAssertion("a == b", nullptr, buffer);
    EXPECT_STREQ("Expression  a == b  failed!", buffer);
    formatAssertion("a == b", "reading", buffer);
    EXPECT_STREQ("Expression  a == b  failed!\nContext: reading ", buffer);
    formatAssertion(nullptr, "only", buffer);
    EXPECT_STREQ("\nContext: only ", buffer);
    formatAssertionPlace("open", "port.cpp", 42, buffer);
    EXPECT_STREQ("open,\nport.cpp(42)", buffer);
    formatAssertionPlace(nullptr, nullptr, -1, buffer);
    EXPECT_STREQ("UNKNOWN CALLER,\nUNKNOWN FILE(-1)", buffer);

    std::string huge(3000, 'e');
    formatAssertion(huge.c_str(), huge.c_str(), buffer);
    EXPECT_EQ(1023u, std::strlen(buffer));
    EXPECT_EQ('#', buffer[kDiagnosticTextSize]);
    formatAssertion("x", huge.c_str(), buffer);
    EXPECT_EQ(1023u, std::strlen(buffer));
    EXPECT_EQ(0, std::strncmp(buffer, "Expression  x  failed!\nContext: eee", 35));
    formatAssertionPlace(huge.c_str(), huge.c_str(), 1, buffer);
    EXPECT_EQ(1023u, std::strlen(buffer));
}

TEST(framework_diag_Assertions, ReportedThroughTheChannel) {
    SLogSettings silent;
    SLogger logger(silent, "VF_TEST");
    SLogCapture capture;
    reportAssertion(&logger, "p != 0", "open", "port.cpp", 7, nullptr, kAssertionSilent);
    EXPECT_TRUE(capture.texts().empty());
    reportAssertion(&logger, "p != 0", "open", "port.cpp", 7, "ctx", 0);
    reportAssertionPlace(&logger, "close", "port.cpp", 9, "gone");
    EXPECT_EQ((std::vector<std::string>{"Expression  p != 0  failed!\nContext: ctx \nopen,\nport.cpp(7)\r\n",
                                        "close,\nport.cpp(9)\ngone\r\n"}),
              capture.texts("VF_TEST"));
}

TEST(framework_diag_Assertions, MessageBoxAnswers) {
    setenv("QX_HOST_EXE", "/opt/rastermill/host", 1);
    QxMessageBox::script({IDRETRY, IDIGNORE, IDCANCEL, IDABORT});
    EXPECT_EQ(1, showAssertionBox("text", "place"));
    EXPECT_EQ(0, showAssertionBox("text", "place"));
    EXPECT_FALSE(askAssertion("text", "place")); // Cancel counts as anything else
    std::vector<QxMessageBox::Call> calls = QxMessageBox::calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("text\n\nplace", calls[0].text);
    EXPECT_EQ("/opt/rastermill/host", calls[0].caption);
    EXPECT_EQ(0x12212u, calls[0].type);
    EXPECT_EXIT(askAssertion("text", "place"), ::testing::ExitedWithCode(3), "");
    QxMessageBox::script({});
    EXPECT_FALSE(askAssertion(std::string(2000, 'm').c_str(), "place")); // default button: Ignore
    EXPECT_EQ(1023u, QxMessageBox::calls()[0].text.size());
    unsetenv("QX_HOST_EXE");
}

} // namespace
