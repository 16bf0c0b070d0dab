// Unloading the plug-in from a host that links nothing but Lua: the host of
// helper/bare_host.c loads, registers, runs scripts and unloads the plug-in several times per
// process, in many processes.
#include "tests/plugin/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct HostRun {
    pid_t pid = -1;
    std::string out;
    std::string err;
};

// Starts the host with its output in the given files; the environment is ours plus extra.
pid_t startHost(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                const std::string& out, const std::string& err) {
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::vector<char*> envp, args;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argCopy(argv);
    for (std::string& a : argCopy)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(Unload, AHostWithoutLog4cplusUnloadsThePluginAgainAndAgain) {
    const std::string folder = QorixPluginTesting::makeTemporaryFolder();
    ASSERT_FALSE(folder.empty());
    const int kRounds = 4;
    const std::vector<std::string> scripts = {
        "local dsm = qorix.OpenDSM() qorix.GetSources(dsm) qorix.CloseDSM(dsm)",
        // Stops with the manager open: the unload frees it.
        "local dsm = qorix.OpenDSM() qorix.GetImageFile(dsm, 'x') qorix.QueryNextFile(dsm) error('stop')",
        "print(tostring(qorix.OpenDSM()) ~= nil)",
    };
    std::vector<std::string> argv = {QX_BARE_HOST, QX_PLUGIN_LIBRARY, std::to_string(kRounds)};
    argv.insert(argv.end(), scripts.begin(), scripts.end());
    // No settings and no log settings: the host's files stay in the folder.
    const std::vector<std::string> env = {"QX_REGISTRY_FILE=" + folder + "/none.reg",
                                          "QX_HOST_EXE=" + folder + "/bare_host"};

    std::string expectedOut;
    for (int i = 0; i < kRounds; ++i)
        expectedOut += "registered - QORIX plug-in\ntrue\n";
    // The plug-in goes at each unload (its static objects with it); log4cplus stays, as its
    // threads may still run its code.
    expectedOut += "plug-in mapped: 0\nlog4cplus mapped: 1\n";
    std::string expectedErr;
    for (int i = 0; i < kRounds; ++i)
        expectedErr += "bare_host: script error: script 2:1: stop\n";

    const int kProcesses = 40;
    const int kAtOnce = 8;
    for (int first = 0; first < kProcesses; first += kAtOnce) {
        std::vector<HostRun> runs(kAtOnce);
        for (int k = 0; k < kAtOnce; ++k) {
            HostRun& run = runs[k];
            run.out = folder + "/out-" + std::to_string(first + k);
            run.err = folder + "/err-" + std::to_string(first + k);
            run.pid = startHost(argv, env, run.out, run.err);
            ASSERT_GT(run.pid, 0);
        }
        for (HostRun& run : runs) {
            int status = 0;
            ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
            std::string err = QorixPluginTesting::readFile(run.err);
            ASSERT_FALSE(WIFSIGNALED(status)) << run.err << ": signal " << WTERMSIG(status) << "\n" << err;
            EXPECT_EQ(WEXITSTATUS(status), 0) << run.err << "\n" << err;
            EXPECT_EQ(QorixPluginTesting::readFile(run.out), expectedOut) << run.out;
            EXPECT_EQ(err, expectedErr) << run.err;
        }
    }
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

} // namespace
