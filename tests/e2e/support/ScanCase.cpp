#include "tests/e2e/support/ScanCase.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace QorixE2e {

namespace {

const char* kPrelude = R"(DIR = arg[1]
function R(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[#parts + 1] = tostring((select(i, ...)))
    end
    io.write("R", #parts > 0 and " " or "", table.concat(parts, " "), "\n")
end
)";

// A script that leaves the manager open would leave the plug-in's facade behind at unload,
// which the leak checker of the sanitizer build reports; the epilogue closes it unheard.
const char* kEpilogue = R"(
CallBack = nil
qorix.CloseDSM(qorix.OpenDSM())
)";

const char* kCallBack = R"(function CallBack(text)
    io.write("CB ", text, "\n")
end
)";

} // namespace

ScanCase::~ScanCase() {
    if (sim_ > 0)
        stopSim();
}

void ScanCase::startSim(const std::vector<std::string>& args) {
    ASSERT_FALSE(dir_.path().empty());
    std::string ready = dir_.file("sim.ready");
    std::vector<std::string> argv = {QX_E2E_SIM, "--address", address_,
                                     "--port",   "9400",      "--ready-file",
                                     ready,      "--log",     dir_.file("sim.log")};
    argv.insert(argv.end(), args.begin(), args.end());
    sim_ = startProcess(argv, {}, dir_.file("sim.out"), dir_.file("sim.err"));
    ASSERT_GT(sim_, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fileExists(ready)) {
        int status = 0;
        if (waitpid(sim_, &status, WNOHANG) == sim_) {
            sim_ = -1;
            FAIL() << "qorix-sim ended early: " << readFile(dir_.file("sim.err"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            FAIL() << "qorix-sim did not start on " << address_;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> ScanCase::stopSim() {
    if (sim_ > 0) {
        kill(sim_, SIGTERM);
        ProcessResult r = finishProcess(sim_, 30000, dir_.file("sim.out"), dir_.file("sim.err"));
        sim_ = -1;
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    return splitLines(readFile(dir_.file("sim.log")));
}

void ScanCase::writeSettings(const std::vector<std::string>& values, const std::string& hive,
                             const std::string& key) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    if (!hive.empty()) {
        std::string escapedKey;
        text += "[" + hive + "\\" + key + "]\n";
        for (const std::string& v : values)
            text += v + "\n";
    }
    ASSERT_TRUE(writeFile(dir_.file("qorix.reg"), text));
}

void ScanCase::writeNetworkSettings(const std::string& hive) {
    writeSettings({"\"ProductName\"=\"Simulated scanner\"", "\"MFG\"=\"qorix-sim\"",
                   "\"ConnectionType\"=dword:00000001", "\"Address\"=\"" + address_ + "\""},
                  hive);
}

pid_t ScanCase::startHost(const std::string& body, bool withCallBack,
                          const std::vector<std::string>& hostOptions) {
    std::string script = std::string(kPrelude) + (withCallBack ? kCallBack : "") + body + kEpilogue;
    std::string path = dir_.file("script.lua");
    EXPECT_TRUE(writeFile(path, script));
    if (!fileExists(dir_.file("qorix.reg")))
        writeSettings({}, "");
    std::vector<std::string> env = {std::string("QX_REGISTRY_FILE=") + dir_.file("qorix.reg"),
                                    std::string("QX_HOST_EXE=") + dir_.file("qorix-host")};
    std::vector<std::string> argv = {QX_E2E_HOST, "--plugin", QX_E2E_PLUGIN};
    argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
    argv.push_back(path);
    argv.push_back(dir_.path());
    pid_t pid = startProcess(argv, env, dir_.file("host.out"), dir_.file("host.err"));
    EXPECT_GT(pid, 0);
    return pid;
}

ProcessResult ScanCase::finishHost(pid_t pid) {
    ProcessResult r = finishProcess(pid, 40000, dir_.file("host.out"), dir_.file("host.err"));
    EXPECT_FALSE(r.timedOut) << "the host did not finish";
    return r;
}

ProcessResult ScanCase::runHost(const std::string& body, bool withCallBack,
                                const std::vector<std::string>& hostOptions) {
    return finishHost(startHost(body, withCallBack, hostOptions));
}

std::string ScanCase::makePage(const std::string& name, size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::string path = dir_.file(name);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
}

std::vector<std::string> progressTexts(int blocks, int& last) {
    std::vector<std::string> texts;
    auto send = [&](int percent) {
        if (percent != last)
            texts.push_back("CB GetImageFile:%" + std::to_string(percent));
        last = percent;
    };
    send(0);
    for (int i = 1; i <= blocks; ++i)
        send(i * 100 / (i + 1));
    send(100);
    return texts;
}

} // namespace QorixE2e
