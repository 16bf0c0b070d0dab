#include "Include/OutputStuff.h"
#include "platform/clock/Clock.h"
#include "tests/plugin/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using QorixPluginTesting::captureStderr;
using QorixPluginTesting::ScriptState;

namespace {

class StatusTexts : public ::testing::Test {
protected:
    void SetUp() override { QxClock::setVirtualClock(true); }
    void TearDown() override { QxClock::setVirtualClock(false); }
};

TEST_F(StatusTexts, BoundedCopyAndAppendFollowTheStrlFunctions) {
    struct Case {
        const char* id;
        bool append;
        const char* start;
        const char* src;
        size_t size;
        size_t result;
        const char* text;
    } cases[] = {
        {"copy fits", false, "", "abc", 8, 3, "abc"},
        {"copy cut", false, "", "abcdef", 4, 6, "abc"},
        {"copy size 1", false, "", "abc", 1, 3, ""},
        {"append fits", true, "ab", "cd", 8, 4, "abcd"},
        {"append cut", true, "ab", "cdef", 5, 6, "abcd"},
        {"append full", true, "abcd", "ef", 5, 6, "abcd"},
        {"append to unterminated", true, "abcdefgh", "xy", 4, 6, "abcdefgh"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 0, sizeof buffer);
        std::strcpy(buffer, c.start);
        size_t r = c.append ? appendString(buffer, c.src, c.size) : copyString(buffer, c.src, c.size);
        EXPECT_EQ(r, c.result) << c.id;
        EXPECT_STREQ(buffer, c.text) << c.id;
    }
    char untouched[4] = {'x', 'y', 'z', 0};
    EXPECT_EQ(copyString(untouched, "abc", 0), 3u);
    EXPECT_STREQ(untouched, "xyz");
}

TEST_F(StatusTexts, EachBuilderSendsItsText) {
    ScriptState script;
    reportOk(script.state(), "OpenDSM");
    reportFail(script.state(), "OpenSource");
    reportFailWithMessage(script.state(), "OpenSource", "argument is not a TWAIN source's ID");
    reportFalseWithMessage(script.state(), "OpenSource", "Source already opened.");
    reportFalse(script.state(), "QueryNextFile");
    const std::vector<std::string> expected = {
        "OpenDSM:OK",
        "OpenSource:FAIL",
        "OpenSource:FAIL - argument is not a TWAIN source's ID",
        "OpenSource:FALSE - Source already opened.",
        "QueryNextFile:FALSE",
    };
    EXPECT_EQ(script.texts(), expected);
}

TEST_F(StatusTexts, CallbackTextArrivesUnchangedWithApostrophesAndBackslashes) {
    ScriptState script;
    const char* texts[] = {"it's", "''", "a\\b", "end\\", "\\'", "GetImageFile:%50"};
    for (const char* text : texts)
        runScriptCallback(script.state(), text);
    std::vector<std::string> expected(std::begin(texts), std::end(texts));
    EXPECT_EQ(script.texts(), expected);
}

TEST_F(StatusTexts, ChunkOverTheLimitIsReportedAndNotRun) {
    // "CallBack('" + text + "')" must stay within 1999 characters, escapes included.
    struct Case {
        const char* id;
        std::string text;
        bool runs;
        int reports;
    } cases[] = {
        {"1987 plain", std::string(1987, 'a'), true, 0},
        {"1988 plain", std::string(1988, 'a'), false, 1},
        {"1989 plain", std::string(1989, 'a'), false, 1},
        {"1990 plain", std::string(1990, 'a'), false, 2},
        {"1986 with one escape", std::string(1985, 'a') + "'", true, 0},
        {"1987 with one escape", std::string(1986, 'a') + "'", false, 1},
        {"escape at the cut", std::string(1988, 'a') + "'", false, 2},
        {"far too long", std::string(5000, '\''), false, 2},
    };
    for (const Case& c : cases) {
        ScriptState script;
        uint64_t slept = QxClock::sleptMilliseconds();
        std::string err = captureStderr([&] { runScriptCallback(script.state(), c.text.c_str()); });
        std::string expectedErr;
        for (int i = 0; i < c.reports; ++i)
            expectedErr += "Error:String too long\n";
        EXPECT_EQ(err, expectedErr) << c.id;
        EXPECT_EQ(QxClock::sleptMilliseconds() - slept, 500u * c.reports) << c.id;
        std::vector<std::string> got = script.texts();
        if (c.runs) {
            ASSERT_EQ(got.size(), 1u) << c.id;
            EXPECT_EQ(got[0], c.text) << c.id;
        } else {
            EXPECT_TRUE(got.empty()) << c.id;
        }
    }
}

TEST_F(StatusTexts, WithoutCallBackTextsAreDroppedAndTheStackStays) {
    ScriptState script(false);
    lua_State* L = script.state();
    lua_pushinteger(L, 7);
    int top = lua_gettop(L);
    std::string err = captureStderr([&] {
        reportOk(L, "OpenDSM");
        runScriptCallback(L, "x");
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    // A CallBack that raises is dropped as well.
    script.run("function CallBack(t) error('boom') end");
    reportOk(L, "OpenDSM");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(StatusTexts, ErrorLinesCarryTheKeyAndTheTrimmedDetailThenPause) {
    struct Case {
        const char* key;
        const char* detail;
        const char* line;
    } cases[] = {
        {"##err_vf_timeout##", nullptr, "Error:##err_vf_timeout##\n"},
        {"##err_open_file##", " \t The system cannot find the path specified.\r\n",
         "Error:##err_open_file## \"The system cannot find the path specified.\"\n"},
        {"##err_open_file##", "", "Error:##err_open_file## \"\"\n"},
        {"##err_open_file##", "\r\n", "Error:##err_open_file## \"\"\n"},
    };
    for (const Case& c : cases) {
        uint64_t slept = QxClock::sleptMilliseconds();
        std::string err = captureStderr([&] { reportError(c.key, c.detail); });
        EXPECT_EQ(err, c.line) << c.line;
        EXPECT_EQ(QxClock::sleptMilliseconds() - slept, 500u) << c.line;
    }
}

} // namespace

namespace {

TEST_F(StatusTexts, ErrorLinesReachTheHostLoggerAtErrorLevel) {
    QorixPluginTesting::HostLogCapture log;
    captureStderr([] {
        reportError("##err_vf_misuse##", nullptr);
        reportError("##err_open_file##", "  Access is denied.\r\n");
    });
    std::vector<QorixPluginTesting::HostLogEvent> events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, 40000);
    EXPECT_EQ(events[0].message, "Error:##err_vf_misuse##");
    EXPECT_EQ(events[0].file, "OutputStuff.h");
    EXPECT_EQ(events[1].message, "Error:##err_open_file## \"Access is denied.\"");
}

} // namespace
