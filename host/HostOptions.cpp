#include "host/HostOptions.h"

#include <climits>
#include <cstring>
#include <getopt.h>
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
           "environment (read by this program, the plug-in and the platform library):\n"
           "  QX_REGISTRY_FILE  the scanner settings: a registry file in the Windows .reg\n"
           "                    export format (default: qorix.reg beside this program)\n"
           "  QX_HOST_EXE       the path taken as this program's own: qorix.reg, Debug.ini\n"
           "                    and the device-manager library libvtdevm.so are looked for\n"
           "                    in its folder, and the log VFTest.log is written there\n"
           "  QX_DEBUG_CONSOLE  the file that receives the debugger-console texts (the log\n"
           "                    lines and the log settings; default: none)\n"
           "  QX_USB_MACHINE    linux: the USB layer lists this computer's devices through\n"
           "                    sysfs (default: it sees no USB device)\n"
           "  QX_USB_SYSFS      the sysfs folder it lists (default: /sys/bus/usb/devices)\n"
           "  QX_VIRTUAL_CLOCK  1: a virtual clock, in which a sleep passes at once (tests)\n"
           "  LUA_PATH, LUA_CPATH  where the script's require looks for modules\n"
           "\n"
           "exit codes: 0 the script ran to its end, 1 the script failed (Lua error),\n"
           "2 bad command line, 3 the plug-in could not be loaded, 4 host set-up failed.\n";
}

bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    enum : int { kLogConfig = 256 };
    static const option kOptions[] = {
        {"plugin", required_argument, nullptr, 'p'},
        {"log", required_argument, nullptr, 'l'},
        {"log-config", required_argument, nullptr, kLogConfig},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // '+': the first word that is no option is the script, and the words after it are the
    // script's own; ':': a missing value is told apart from an unknown option.
    opterr = 0;
    optind = 0;
    for (;;) {
        int index = -1;
        int c = getopt_long(argc, argv, "+:hp:l:", kOptions, &index);
        if (c == -1)
            break;
        // The word of the option at fault, as the user typed it.
        const char* word = argv[optind - 1];
        bool longForm = std::strncmp(word, "--", 2) == 0;
        std::string shortName = std::string("-") + static_cast<char>(optopt);
        if (c == ':') {
            error = "option " + (longForm ? std::string(word) : shortName) + " needs a value";
            return false;
        }
        if (c == '?') {
            error = "unknown option " + (optopt != 0 && !longForm ? shortName : std::string(word));
            return false;
        }
        if (c == 'h') {
            options.help = true;
            return true;
        }
        std::string& value = c == 'p' ? options.pluginPath : c == 'l' ? options.logFile : options.logConfig;
        value = optarg;
        if (value.empty()) {
            std::string name = index >= 0 ? std::string("--") + kOptions[index].name
                                          : std::string("-") + static_cast<char>(c);
            error = "option " + name + " needs a non-empty value";
            return false;
        }
    }
    if (optind >= argc) {
        error = "no script given";
        return false;
    }
    options.script = argv[optind];
    for (int i = optind + 1; i < argc; ++i)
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
