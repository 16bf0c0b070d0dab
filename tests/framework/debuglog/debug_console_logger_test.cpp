#include "framework/debuglog/Logger.h"

#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace VantrelFramework;

namespace {

using ConsoleLogger = Logger<PrintingPolicyDebugConsole>;

class framework_debuglog_Logger : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qx_debuglog_XXXXXX";
        folder = mkdtemp(pattern);
        console = folder + "/console.txt";
        setenv("QX_DEBUG_CONSOLE", console.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QX_DEBUG_CONSOLE");
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string output() const {
        std::ifstream in(console, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder;
    std::string console;
};

template <int Mask, bool Time, bool Module, bool Thread>
bool fixedSettings(const char*, int32_t* mask, bool* showTime, bool* showModule, bool* showThread) {
    *mask = Mask;
    *showTime = Time;
    *showModule = Module;
    *showThread = Thread;
    return true;
}

TEST_F(framework_debuglog_Logger, OdsPrintsNothingAndSucceeds) {
    AbstractLogger* ods = getDebugConsoleLogger();
    EXPECT_EQ(ods, getDebugConsoleLogger());
    EXPECT_TRUE(ods->log("%s", reinterpret_cast<const char*>(1))); // not formatted
    EXPECT_TRUE(ods->log(u"wide %d", 1));
    EXPECT_TRUE(ods->logRaw("raw"));
    EXPECT_TRUE(ods->logRaw(u"raw"));
    ConsoleLogger* logger = static_cast<ConsoleLogger*>(ods);
    EXPECT_STREQ("ODS", logger->getName());
    EXPECT_EQ(2, logger->getMask());
    EXPECT_FALSE(logger->isEnabled());
    EXPECT_EQ("", output());
}

TEST_F(framework_debuglog_Logger, PlainLinesNarrowAndWide) {
    ConsoleLogger logger("plain", &fixedSettings<1, false, false, false>);
    EXPECT_TRUE(logger.log("%d-%s", 5, "five"));
    EXPECT_TRUE(logger.log(u"wide %ls %d", u"text", 7));
    EXPECT_TRUE(logger.logRaw("one\ntwo"));
    EXPECT_TRUE(logger.logRaw(u"three\n"));
    EXPECT_EQ("5-five\r\nwide text 7\r\none\r\ntwothree\r\n", output());
}

TEST_F(framework_debuglog_Logger, PrefixesAndTheirLayout) {
    QxClock::setVirtualClock(true);
    setenv("TZ", "UTC", 1);
    tzset();
    QxClock::setSystemTimeMicroseconds(1715936587042000LL); // 2024-05-17 09:03:07.042 UTC
    ConsoleLogger all("NAME", &fixedSettings<3, true, true, true>);
    ConsoleLogger threadOnly("NAME", &fixedSettings<1, false, false, true>);
    ConsoleLogger timeOnly("NAME", &fixedSettings<1, true, false, false>);
    all.log("m");
    threadOnly.log("m");
    timeOnly.log("m");
    char thread[32];
    std::snprintf(thread, sizeof thread, "{%X}", static_cast<unsigned>(getpid()));
    EXPECT_EQ(std::string("[2024/05/17 09:03:07.042] NAME ") + thread + ": m\r\n" + thread + ": m\r\n" +
                  "[2024/05/17 09:03:07.042]: m\r\n",
              output());
    QxClock::setVirtualClock(false);
    unsetenv("TZ");
    tzset();
}

TEST_F(framework_debuglog_Logger, LongMessagesKeepTheLineEndAndLongNamesAreCut) {
    std::string name(200, 'n');
    ConsoleLogger logger(name.c_str(), &fixedSettings<1, false, true, false>);
    EXPECT_EQ(std::string(127, 'n'), logger.getName());
    logger.log("%s", std::string(2000, 'x').c_str());
    std::string line = output();
    EXPECT_EQ(1023u, line.size());
    EXPECT_EQ(std::string(127, 'n') + ": ", line.substr(0, 129));
    EXPECT_EQ("x\r\n", line.substr(line.size() - 3));

    ConsoleLogger unnamed(nullptr, &fixedSettings<1, false, true, false>);
    EXPECT_STREQ("", unnamed.getName());
}

} // namespace
