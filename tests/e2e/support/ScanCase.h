#pragma once

#include "tests/e2e/support/Processes.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace QorixE2e {

constexpr const char* kDefaultKey = "Software\\ZEVada\\Vantrel Tessaline Driver";

// One end-to-end case: its own folder and loopback address, a simulator there when asked for,
// the settings file, and runs of the host with a script.
class ScanCase : public ::testing::Test {
protected:
    ~ScanCase() override;

    // Starts qorix-sim on the case's address (port 9400) with these extra arguments.
    void startSim(const std::vector<std::string>& args);
    // Stops it and returns its request log.
    std::vector<std::string> stopSim();

    // Writes the settings file: the values under [hive\key]. An empty hive writes an empty file.
    void writeSettings(const std::vector<std::string>& values, const std::string& hive = "HKEY_CURRENT_USER",
                       const std::string& key = kDefaultKey);
    // The usual network settings towards the case's simulator.
    void writeNetworkSettings(const std::string& hive = "HKEY_CURRENT_USER");

    // Runs the host with the prelude and this script body. The script sees DIR (the case's
    // folder); CallBack writes "CB <text>" lines and R(...) writes "R <results>".
    ProcessResult runHost(const std::string& body, bool withCallBack = true,
                          const std::vector<std::string>& hostOptions = {});
    // The same in two steps, for a test that acts while the host runs.
    pid_t startHost(const std::string& body, bool withCallBack = true,
                    const std::vector<std::string>& hostOptions = {});
    ProcessResult finishHost(pid_t pid);

    // Writes a deterministic page of `size` bytes into the case's folder and returns its path.
    std::string makePage(const std::string& name, size_t size, unsigned seed);

    TempDir dir_;
    std::string address_ = testAddress();

private:
    pid_t sim_ = -1;
};

// The progress texts of one page of `blocks` blocks, after the throttle: 0, i*100/(i+1) for
// each block, 100; a percent equal to the last one sent is dropped. `last` carries the
// throttle's memory from page to page.
std::vector<std::string> progressTexts(int blocks, int& last);

} // namespace QorixE2e
