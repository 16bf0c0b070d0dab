#pragma once

#include <string>
#include <vector>

namespace QorixHost {

// Exit codes of the host program.
enum ExitCode : int {
    kExitOk = 0,
    kExitScriptError = 1,
    kExitUsage = 2,
    kExitPluginError = 3,
    kExitSetupError = 4,
};

struct HostOptions {
    std::string pluginPath; // empty: libqorix.so beside the executable
    std::string logFile;    // log4cplus output file; empty: the log goes nowhere
    std::string logConfig;  // log4cplus properties file; wins over logFile
    std::string script;
    std::vector<std::string> scriptArgs;
    bool help = false;
};

// Parses argv; on a usage error returns false with the reason in error.
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

const char* hostUsage();

// libqorix.so in the folder of the running executable.
std::string defaultPluginPath();

} // namespace QorixHost
