#include "host/HostOptions.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace QorixHost {

const char* hostUsage() {
    return "usage: qorix-host [options] SCRIPT [ARGS...]\n"
           "Runs the Lua 5.1 script SCRIPT with the QORIX plug-in registered in its state.\n"
           "The script sees its arguments in the global table arg (arg[0] is SCRIPT) and\n"
           "may call host.cancel() to set the host's cancel event, as Ctrl-C does (a\n"
           "second Ctrl-C ends the program).\n"
           "\n"
           "options:\n"
           "  -p, --plugin PATH      plug-in library to load (default: libqorix.so beside\n"
           "                         this program, else in the library folder of its prefix)\n"
           "  -l, --log FILE         append the host's log4cplus log to FILE (all levels)\n"
           "      --log-config FILE  configure log4cplus from the properties file FILE\n"
           "  -h, --help             show this text and exit\n"
           "\n"
           "exit codes: 0 the script ran to its end, 1 the script failed (Lua error),\n"
           "2 bad command line, 3 the plug-in could not be loaded, 4 host set-up failed.\n";
}

bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    int i = 1;
    auto takeValue = [&](const char* name, std::string& out) {
        if (i + 1 >= argc) {
            error = std::string("option ") + name + " needs a value";
            return false;
        }
        out = argv[++i];
        if (out.empty()) {
            error = std::string("option ") + name + " needs a non-empty value";
            return false;
        }
        return true;
    };
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        }
        if (a[0] != '-' || a[1] == '\0')
            break;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            options.help = true;
            return true;
        } else if (std::strcmp(a, "-p") == 0 || std::strcmp(a, "--plugin") == 0) {
            if (!takeValue(a, options.pluginPath))
                return false;
        } else if (std::strcmp(a, "-l") == 0 || std::strcmp(a, "--log") == 0) {
            if (!takeValue(a, options.logFile))
                return false;
        } else if (std::strcmp(a, "--log-config") == 0) {
            if (!takeValue(a, options.logConfig))
                return false;
        } else {
            error = std::string("unknown option ") + a;
            return false;
        }
    }
    if (i >= argc) {
        error = "no script given";
        return false;
    }
    options.script = argv[i++];
    for (; i < argc; ++i)
        options.scriptArgs.emplace_back(argv[i]);
    return true;
}

std::string defaultPluginPath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "libqorix.so";
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    std::string beside = folder + "/libqorix.so";
    // An installed host finds the plug-in in the library folder of its prefix.
    std::string installed = folder + "/" QX_HOST_BIN_TO_LIB "/libqorix.so";
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

} // namespace QorixHost
