#include "framework/log/SLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace VantrelFramework;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class framework_log_Printers : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qx_logfile_XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/VFTest.log";
        unsetenv("QX_DEBUG_CONSOLE");
        ASSERT_EQ(0, logFileUserCount());
    }
    void TearDown() override {
        EXPECT_EQ(0, logFileUserCount());
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    SLogSettings settings(int32_t mask) const {
        SLogSettings s;
        s.logFilePath = path.c_str();
        s.mask = mask;
        return s;
    }

    std::string folder;
    std::string path;
};

TEST_F(framework_log_Printers, FirstUserOpensLastUserClosesCopiesCount) {
    {
        PrintingPolicyFile first(SString(path.c_str()), 0);
        EXPECT_EQ(1, logFileUserCount());
        EXPECT_TRUE(isLogFileOpen());
        EXPECT_FALSE(first.isActive()); // open, but not enabled
        EXPECT_FALSE(first.write("x"));
        {
            PrintingPolicyFile second(SString(path.c_str()), 2);
            PrintingPolicyFile copy(second);
            EXPECT_EQ(3, logFileUserCount());
            copy = first; // assignment changes no count
            EXPECT_EQ(3, logFileUserCount());
            EXPECT_FALSE(copy.enabled);
            EXPECT_TRUE(second.isActive());
            EXPECT_TRUE(second.write("one\r\n"));
            EXPECT_FALSE(second.write(nullptr));
        }
        EXPECT_EQ(1, logFileUserCount());
        EXPECT_TRUE(isLogFileOpen());
    }
    EXPECT_FALSE(isLogFileOpen());
    {
        PrintingPolicyFile again(SString(path.c_str()), 2);
        EXPECT_TRUE(isLogFileOpen());
        EXPECT_TRUE(again.write("two\r\n"));
    }
    EXPECT_EQ("one\r\ntwo\r\n", readAll(path));
}

TEST_F(framework_log_Printers, WritesLandAtTheEndAfterOthersAppended) {
    SLogger logger(settings(2));
    EXPECT_TRUE(logger.isActive());
    std::ofstream(path, std::ios::app) << "other process\r\n";
    EXPECT_TRUE(logPrint(&logger, "%u", 7u));
    EXPECT_EQ("other process\r\n7\r\n", readAll(path));
}

TEST_F(framework_log_Printers, InactiveChannelFormatsNothing) {
    SLogger logger(settings(4));
    EXPECT_FALSE(logger.isActive());
    EXPECT_FALSE(logPrint(&logger, "%s", reinterpret_cast<const char*>(1)));
    EXPECT_FALSE(logPrintRaw(&logger, "%s", reinterpret_cast<const char*>(1)));
    EXPECT_FALSE(logPrint(nullptr, "x"));
    EXPECT_FALSE(logger.printers.print("x"));
    EXPECT_EQ("", readAll(path));
}

TEST_F(framework_log_Printers, CopiedLoggerIsOneMoreUser) {
    SLogger logger(settings(2));
    {
        SLogger copy(logger);
        EXPECT_EQ(2, logFileUserCount());
        EXPECT_TRUE(logPrint(&copy, "copy"));
    }
    EXPECT_EQ(1, logFileUserCount());
    EXPECT_TRUE(logPrint(&logger, "original"));
    EXPECT_EQ("copy\r\noriginal\r\n", readAll(path));
}

struct ExpandCase {
    const char* id;
    std::string input;
    std::string expected;
};

TEST_F(framework_log_Printers, ExpandLineEnds) {
    SLogger logger(settings(0));
    const ExpandCase cases[] = {
        {"two line feeds", "a\nb\n", "a\r\nb\r\n"},
        {"none", "plain", "plain"},
        {"empty", "", ""},
        {"only line feeds", "\n\n\n", "\r\n\r\n\r\n"},
        {"full buffer drops the tail", std::string(1020, 'x') + "\nyz", std::string(1020, 'x') + "\r\ny"},
        {"cut between the two", std::string(1022, 'x') + "\n", std::string(1022, 'x') + "\r"},
    };
    for (const ExpandCase& c : cases) {
        char buffer[1024];
        std::memset(buffer, 'G', sizeof buffer);
        std::memcpy(buffer, c.input.c_str(), c.input.size() + 1);
        logger.expandLineEnds(buffer);
        EXPECT_EQ(c.expected, std::string(buffer)) << c.id;
    }
    logger.expandLineEnds(nullptr);
}

TEST_F(framework_log_Printers, ConsoleOutputPrintsWhenEnabled) {
    std::string console = folder + "/console.txt";
    setenv("QX_DEBUG_CONSOLE", console.c_str(), 1);
    PrintingPolicyDebugConsole off(false);
    PrintingPolicyDebugConsole on(true);
    EXPECT_FALSE(off.print("off"));
    EXPECT_FALSE(on.print(nullptr));
    EXPECT_TRUE(on.print("on"));
    SLogger logger(settings(1));
    EXPECT_TRUE(logPrint(&logger, "%ts=%d", "line", -1));
    EXPECT_TRUE(logPrintRaw(&logger, "a\nb"));
    unsetenv("QX_DEBUG_CONSOLE");
    EXPECT_EQ("online=-1\r\na\r\nb", readAll(console));
    EXPECT_EQ("", readAll(path));
}

} // namespace
