#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace QorixE2e {

// A folder of its own per test, removed afterwards (kept when QX_E2E_KEEP is set).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1; // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Starts a program with no standard input, its output in the given files, extra environment
// entries NAME=VALUE on top of ours. Returns the process id, or -1.
pid_t startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& outPath, const std::string& errPath);
// Waits up to timeoutMs; a process still running then is killed.
ProcessResult finishProcess(pid_t pid, int timeoutMs, const std::string& outPath, const std::string& errPath);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
std::vector<std::string> splitLines(const std::string& text);
bool fileExists(const std::string& path);

// A loopback address of the running test's own, so that tests (and two builds) run side by side.
std::string testAddress();

} // namespace QorixE2e
