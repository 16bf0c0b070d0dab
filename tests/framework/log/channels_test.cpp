// Debug.ini settings, announcements and log lines, each scenario in its own process and folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// 2024-05-17 14:05:09 UTC.
const char* const kPinnedTime = "time:1715954709000000";
const char* const kTimeText = "[14:05:09]";

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class LogScenario {
public:
    LogScenario() {
        char pattern[] = "/tmp/qx_log_XXXXXX";
        root = mkdtemp(pattern);
        folder = root;
    }
    ~LogScenario() { std::system(("rm -rf '" + root + "'").c_str()); }

    // Moves the host executable into a subfolder path of at least that many characters.
    void deepen(size_t minimumLength) {
        while (folder.size() < minimumLength) {
            folder += "/" + std::string(60, 'd');
            mkdir(folder.c_str(), 0755);
        }
    }

    void debugIni(const std::string& text) { writeAll(iniPath(), text); }
    std::string iniPath() const { return folder + "/Debug.ini"; }
    std::string logPath() const { return folder + "/VFTest.log"; }
    std::string console() const { return readAll(root + "/console.txt"); }
    std::string logFile() const { return readAll(logPath()); }

    // Exit status of one process running the steps.
    int run(const std::vector<std::string>& steps) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("QX_HOST_EXE=", 0) != 0 && entry.rfind("QX_DEBUG_CONSOLE=", 0) != 0 &&
                entry.rfind("TZ=", 0) != 0 && entry.rfind("QX_VIRTUAL_CLOCK=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("QX_HOST_EXE=" + folder + "/host");
        env.push_back("QX_DEBUG_CONSOLE=" + root + "/console.txt");
        env.push_back("TZ=UTC");
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        std::vector<std::string> args = steps;
        args.insert(args.begin(), QX_LOG_SCENARIO_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, QX_LOG_SCENARIO_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        lastPid = child;
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The main thread's id is the process id, in upper-case hexadecimal.
    std::string threadText() const {
        char text[32];
        std::snprintf(text, sizeof text, "{%X}", static_cast<unsigned>(lastPid));
        return text;
    }

    std::string announcement(const std::string& name, const std::string& destinations) const {
        return "Module " + name + destinations + ". For settings see: " + iniPath() + "\r\n";
    }

    std::string root;
    std::string folder;
    pid_t lastPid = 0;
};

struct MaskCase {
    const char* id;
    const char* modulesEntry; // null: no key for the channel
    const char* destinations;
    bool toConsole;
    bool toFile;
};

const MaskCase kMaskCases[] = {
    {"absent key", nullptr, " does not log", false, false},
    {"key of 0", "VF_CMN_NET=0", " does not log", false, false},
    {"mask 1", "VF_CMN_NET=1", " logs to debug console", true, false},
    {"mask 2", "VF_CMN_NET=2", " logs to file", false, true},
    {"mask 3", "VF_CMN_NET=3", " logs to debug console logs to file", true, true},
    {"mask 4", "VF_CMN_NET=4", " beeps", false, false},
    {"mask 7", "VF_CMN_NET=7", " logs to debug console logs to file beeps", true, true},
    {"mask 8", "VF_CMN_NET=8", "", false, false},
    {"mask 6844", "VF_CMN_NET=6844", " beeps", false, false},
};

TEST(framework_log_Channels, MaskDecidesAnnouncementAndOutputs) {
    for (const MaskCase& c : kMaskCases) {
        LogScenario scenario;
        std::string ini = "[Modules]\r\nVF_OTHER=3\r\n";
        if (c.modulesEntry != nullptr)
            ini += std::string(c.modulesEntry) + "\r\n";
        scenario.debugIni(ini);
        std::vector<std::string> steps = {"print:VF_CMN_NET:hello"};
        if (!c.toConsole && !c.toFile)
            steps.push_back("unformatted:VF_CMN_NET"); // would crash if formatted
        ASSERT_EQ(0, scenario.run(steps)) << c.id;
        EXPECT_EQ(scenario.announcement("VF_CMN_NET", c.destinations) + (c.toConsole ? "hello\r\n" : ""),
                  scenario.console())
            << c.id;
        EXPECT_TRUE(exists(scenario.logPath())) << c.id;
        EXPECT_EQ(c.toFile ? "hello\r\n" : "", scenario.logFile()) << c.id;
    }
}

struct PrefixCase {
    const char* format;
    const char* expectedPrefix; // T = time, N = channel name, I = thread
};

const PrefixCase kPrefixCases[] = {
    {"", ""},
    {"ShowTime=5\r\n", "T: "},
    {"ShowModule=1\r\n", "N: "},
    {"ShowThread=1\r\n", "I: "},
    {"ShowTime=1\r\nShowModule=1\r\n", "T N: "},
    {"ShowTime=1\r\nShowThread=1\r\n", "T I: "},
    {"ShowModule=1\r\nShowThread=1\r\n", "N I: "},
    {"ShowTime=1\r\nShowModule=1\r\nShowThread=1\r\n", "T N I: "},
    {"ShowTime=0\r\nShowModule=0\r\nShowThread=0\r\n", ""},
};

TEST(framework_log_Channels, EveryCombinationOfPrefixes) {
    for (const PrefixCase& c : kPrefixCases) {
        LogScenario scenario;
        scenario.debugIni(std::string("[Modules]\r\nVF_CMN_NET=3\r\n[Format]\r\n") + c.format);
        ASSERT_EQ(0, scenario.run({kPinnedTime, "print:VF_CMN_NET:hello"})) << c.format;
        std::string prefix;
        for (const char* p = c.expectedPrefix; *p != '\0'; ++p) {
            if (*p == 'T')
                prefix += kTimeText;
            else if (*p == 'N')
                prefix += "VF_CMN_NET";
            else if (*p == 'I')
                prefix += scenario.threadText();
            else
                prefix += *p;
        }
        std::string line = prefix + "hello\r\n";
        EXPECT_EQ(line, scenario.logFile()) << c.format;
        EXPECT_EQ(scenario.announcement("VF_CMN_NET", " logs to debug console logs to file") + line,
                  scenario.console())
            << c.format;
    }
}

struct LengthCase {
    const char* format;
    size_t messageLength;
    std::string expected;
};

TEST(framework_log_Channels, LinesAreCutAt1023Characters) {
    const std::string x1021(1021, 'x');
    const LengthCase cases[] = {
        {"", 2000, std::string(1023, 'x')},
        {"", 1021, x1021 + "\r\n"},
        {"", 1022, std::string(1022, 'x') + "\r"},
        {"", 1023, std::string(1023, 'x')},
        {"ShowModule=1\r\n", 2000, "VF_CMN_NET: " + std::string(1023 - 12, 'x')},
    };
    for (const LengthCase& c : cases) {
        LogScenario scenario;
        scenario.debugIni(std::string("[Modules]\r\nVF_CMN_NET=2\r\n[Format]\r\n") + c.format);
        ASSERT_EQ(0, scenario.run({"long:VF_CMN_NET:" + std::to_string(c.messageLength)}));
        std::string file = scenario.logFile();
        EXPECT_EQ(c.expected.size(), file.size()) << c.messageLength << " " << c.format;
        EXPECT_EQ(c.expected, file) << c.messageLength << " " << c.format;
    }
}

TEST(framework_log_Channels, FileIsCreatedWhenNothingLogsAndAppendedToByLaterRuns) {
    LogScenario scenario;
    ASSERT_EQ(0, scenario.run({"get:VF_CMN_DEVICE", "print:VF_CMN_DEVICE:lost"})); // no Debug.ini at all
    EXPECT_EQ(scenario.announcement("VF_CMN_DEVICE", " does not log"), scenario.console());
    ASSERT_TRUE(exists(scenario.logPath()));
    EXPECT_EQ("", scenario.logFile());

    scenario.debugIni("[Modules]\r\nVF_CMN_DEVICE=2\r\n");
    writeAll(scenario.logPath(), "kept\r\n");
    ASSERT_EQ(0, scenario.run({"print:VF_CMN_DEVICE:first"}));
    ASSERT_EQ(0, scenario.run({"print:VF_CMN_DEVICE:second", "print:VF_CMN_DEVICE:third"}));
    EXPECT_EQ("kept\r\nfirst\r\nsecond\r\nthird\r\n", scenario.logFile());
}

TEST(framework_log_Channels, NamesAreCaseSensitiveAndAnnouncedOnce) {
    LogScenario scenario;
    scenario.debugIni("[Modules]\r\nVF_CMN_NET=2\r\n[Format]\r\nShowModule=1\r\n");
    ASSERT_EQ(0, scenario.run({"same:VF_CMN_NET", "print:VF_CMN_NET:a", "print:vf_cmn_net:b",
                               "get:VF_CMN_NET", "print:VF_CMN_NET:c"}));
    // The settings file itself, like the platform's, does not tell case apart.
    EXPECT_EQ(scenario.announcement("VF_CMN_NET", " logs to file") +
                  scenario.announcement("vf_cmn_net", " logs to file"),
              scenario.console());
    EXPECT_EQ("VF_CMN_NET: a\r\nvf_cmn_net: b\r\nVF_CMN_NET: c\r\n", scenario.logFile());
}

TEST(framework_log_Channels, AKeptChannelIsTheRegistrysUntilTheRegistryGoes) {
    LogScenario scenario;
    scenario.debugIni("[Modules]\r\nVF_CMN_NET=2\r\nVF_CMN_DEVICE=2\r\n");
    // The late line comes after the registry and its file output have gone: a channel that
    // still used the pointer it kept would touch a destroyed logger.
    ASSERT_EQ(0,
              scenario.run({"late:VF_CMN_NET:late", "channel:VF_CMN_DEVICE:kept", "print:VF_CMN_NET:early"}));
    EXPECT_EQ("kept\r\nearly\r\n", scenario.logFile());
}

TEST(framework_log_Channels, ThreadsCreatingOneChannelAtOnceGetOneChannel) {
    LogScenario scenario;
    scenario.debugIni("[Modules]\r\nVF_CMN_NET=2\r\n");
    ASSERT_EQ(0, scenario.run({"threads:VF_CMN_NET:8"}));
    EXPECT_EQ(scenario.announcement("VF_CMN_NET", " logs to file"), scenario.console());
    std::string lines;
    for (int i = 0; i < 8; ++i)
        lines += "thread line\r\n";
    EXPECT_EQ(lines, scenario.logFile());
}

TEST(framework_log_Channels, ChannelsShareTheFileWithTheirOwnSettings) {
    LogScenario scenario;
    scenario.debugIni("[Modules]\r\nVF_CMN_NET=2\r\nVF_QORIX_SDK=3\r\nVF_CMN_USB=1\r\n");
    ASSERT_EQ(0, scenario.run({"print:VF_CMN_NET:net", "print:VF_QORIX_SDK:qorix", "print:VF_CMN_USB:usb",
                               "format:VF_CMN_NET", "raw:VF_QORIX_SDK"}));
    EXPECT_EQ("net\r\nqorix\r\n-5 bytes to 127.0.0.1, code 0x001A\r\none\r\ntwo", scenario.logFile());
    EXPECT_EQ(scenario.announcement("VF_CMN_NET", " logs to file") +
                  scenario.announcement("VF_QORIX_SDK", " logs to debug console logs to file") + "qorix\r\n" +
                  scenario.announcement("VF_CMN_USB", " logs to debug console") + "usb\r\none\r\ntwo",
              scenario.console());
}

TEST(framework_log_Channels, PathsLongerThan260Characters) {
    LogScenario scenario;
    scenario.deepen(400);
    ASSERT_GT(scenario.iniPath().size(), 400u);
    scenario.debugIni("[Modules]\r\nVF_NET_SDK=2\r\n");
    ASSERT_EQ(0, scenario.run({"print:VF_NET_SDK:deep"}));
    EXPECT_EQ(scenario.announcement("VF_NET_SDK", " logs to file"), scenario.console());
    EXPECT_EQ("deep\r\n", scenario.logFile());
}

TEST(framework_log_Channels, UnopenableLogFileLeavesTheFileOutputInactive) {
    LogScenario scenario;
    mkdir(scenario.logPath().c_str(), 0755); // a folder where the file should be
    scenario.debugIni("[Modules]\r\nVF_CMN_NET=2\r\nVF_CMN_DM=3\r\n");
    ASSERT_EQ(0, scenario.run({"unformatted:VF_CMN_NET", "print:VF_CMN_DM:console only"}));
    EXPECT_EQ(scenario.announcement("VF_CMN_NET", " logs to file") +
                  scenario.announcement("VF_CMN_DM", " logs to debug console logs to file") +
                  "console only\r\n",
              scenario.console());
}

} // namespace
