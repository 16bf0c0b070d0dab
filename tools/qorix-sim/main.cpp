// qorix-sim: a simulated QORIX scanner on TCP, with pages from files or generated charts and
// faults on request, for the end-to-end tests, the benchmarks and the demonstration.
#include "tools/qorix-sim/FaultPlan.h"
#include "tools/qorix-sim/PageSource.h"
#include "tools/qorix-sim/RequestLog.h"
#include "tools/qorix-sim/ServedPages.h"
#include "tools/qorix-sim/SimServer.h"
#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace QorixSim;

namespace {

enum ExitCode : int { kExitOk = 0, kExitUsage = 2, kExitListen = 3, kExitPages = 4 };

const char* kUsage =
    "usage: qorix-sim [options]\n"
    "A simulated QORIX scanner on TCP. Every connection scans the pages from the first.\n"
    "\n"
    "options:\n"
    "  -a, --address IPV4     loopback address to listen on (default 127.0.0.1)\n"
    "  -P, --port N           TCP port (default 9400)\n"
    "  -p, --page SPEC        a page, in scan order (repeatable; default two charts 640x480):\n"
    "                           file:PATH      the bytes of a file\n"
    "                           chart:WxH      a PPM test chart of W x H pixels\n"
    "                           pattern:BYTES  a plain byte pattern (BYTES may end in K, M, G)\n"
    "  -b, --block BYTES      largest data block (default 64K)\n"
    "  -f, --fault RULE       a scripted fault (repeatable), RULE = SELECTOR ACTION [ARGS]:\n"
    "                           SELECTOR inquiry|key|read|image, or with :N the N-th such\n"
    "                                    request of a connection (counted from 1)\n"
    "                           ACTION   busy [COUNT]   answer busy (COUNT requests in a row)\n"
    "                                    status S [SIZE] reply status byte S (and block size)\n"
    "                                    cancel         device cancel status\n"
    "                                    bad-start | bad-length | bad-status  malformed reply\n"
    "                                    short BYTES    first BYTES of the reply, then stall\n"
    "                                    surplus BYTES  the reply and BYTES extra bytes\n"
    "                                    silent         no reply, stall\n"
    "                                    close | reset  end the connection instead of replying\n"
    "                                    close-after    reply, then close the connection\n"
    "                                    delay MS       wait before replying\n"
    "                                    bad-key-image  (key) the device's key image holds an\n"
    "                                                   X length its field cannot hold\n"
    "                                    bad-padding    (image) the block is encrypted with a\n"
    "                                                   broken padding\n"
    "      --inquiry-flags N  flags byte of the inquiry reply (default 0); bit 0 asks the host\n"
    "                         for the key exchange and turns the device's security on\n"
    "      --secure           the same as setting bit 0 of the inquiry flags: the device\n"
    "                         exchanges keys with the host and encrypts every block\n"
    "  -s, --scenario FILE    read options from FILE, one per line without the leading\n"
    "                         dashes (\"page chart:64x48\", \"fault read:2 status 1\"); # comments\n"
    "  -l, --log FILE         record every request and connection event in FILE (- = stderr)\n"
    "  -r, --ready-file FILE  write ADDRESS:PORT to FILE once listening\n"
    "  -n, --connections N    exit after N connections (default: run until SIGTERM/SIGINT)\n"
    "  -h, --help             show this text and exit\n"
    "\n"
    "exit codes: 0 stopped, 2 bad command line or scenario, 3 cannot listen, 4 bad page.\n";

int stopPipe[2] = {-1, -1};

extern "C" void onStop(int) {
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(stopPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

struct Config {
    SimSettings settings;
    uint32_t blockSize = 65536;
    std::vector<std::string> pages;
    std::string logPath;
    bool help = false;
    bool secure = false;
};

// Options that take no value.
bool isSwitch(const std::string& name) {
    return name == "-h" || name == "--help" || name == "--secure";
}

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    if (!parseByteCount(text, value) || value > limit)
        return false;
    return true;
}

bool applyOption(Config& config, const std::string& name, const std::string& value, bool hasValue,
                 std::string& error, int depth);

bool readScenario(Config& config, const std::string& path, std::string& error, int depth) {
    if (depth > 4) {
        error = "scenario files nest too deeply at " + path;
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read scenario " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos)
            continue;
        size_t end = line.find_last_not_of(" \t\r");
        line = line.substr(begin, end - begin + 1);
        size_t space = line.find_first_of(" \t");
        std::string name = line.substr(0, space);
        std::string value;
        if (space != std::string::npos)
            value = line.substr(line.find_first_not_of(" \t", space));
        if (!applyOption(config, "--" + name, value, space != std::string::npos, error, depth + 1)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool applyOption(Config& config, const std::string& name, const std::string& value, bool hasValue,
                 std::string& error, int depth) {
    SimSettings& s = config.settings;
    uint64_t n = 0;
    auto need = [&]() {
        if (!hasValue)
            error = "option " + name + " needs a value";
        return hasValue;
    };
    if (isSwitch(name) && hasValue) {
        error = "option " + name + " takes no value";
        return false;
    }
    if (name == "-h" || name == "--help") {
        config.help = true;
        return true;
    }
    if (name == "--secure") {
        config.secure = true;
        return true;
    }
    if (name == "-a" || name == "--address") {
        if (!need())
            return false;
        s.address = value;
    } else if (name == "-P" || name == "--port") {
        if (!need())
            return false;
        if (!parseUnsigned(value, 65535, n) || n == 0) {
            error = "bad port " + value;
            return false;
        }
        s.port = static_cast<uint16_t>(n);
    } else if (name == "-p" || name == "--page") {
        if (!need())
            return false;
        config.pages.push_back(value);
    } else if (name == "-b" || name == "--block") {
        if (!need())
            return false;
        // The wire caps a block at 100000000 bytes.
        if (!parseUnsigned(value, 100000000, n) || n == 0) {
            error = "bad block size " + value + " (1 to 100000000 bytes)";
            return false;
        }
        config.blockSize = static_cast<uint32_t>(n);
    } else if (name == "-f" || name == "--fault") {
        if (!need())
            return false;
        FaultRule rule;
        if (!parseFaultRule(value, rule, error))
            return false;
        s.faults.add(rule);
    } else if (name == "--inquiry-flags") {
        if (!need())
            return false;
        if (!parseUnsigned(value, 255, n)) {
            error = "bad inquiry flags " + value;
            return false;
        }
        s.inquiryFlags = static_cast<uint8_t>(n);
    } else if (name == "-s" || name == "--scenario") {
        if (!need())
            return false;
        return readScenario(config, value, error, depth);
    } else if (name == "-l" || name == "--log") {
        if (!need())
            return false;
        config.logPath = value;
    } else if (name == "-r" || name == "--ready-file") {
        if (!need())
            return false;
        s.readyFile = value;
    } else if (name == "-n" || name == "--connections") {
        if (!need())
            return false;
        if (!parseUnsigned(value, UINT32_MAX, n)) {
            error = "bad connection count " + value;
            return false;
        }
        s.connections = static_cast<uint32_t>(n);
    } else {
        error = "unknown option " + name;
        return false;
    }
    return true;
}

bool writeReadyFile(const std::string& path, const std::string& text, std::string& error) {
    // Written under another name and renamed, so a reader never sees half a line.
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text << "\n";
        if (!out) {
            error = "cannot write the ready file " + path;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write the ready file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Workers that encrypt a secured scan's blocks ahead: enough that the device outruns the
// host, few enough to leave it the machine.
unsigned cipherWorkers() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::min(3u, cores / 4);
}

int complain(const std::string& text, int code) {
    std::fprintf(stderr, "qorix-sim: %s\n", text.c_str());
    return code;
}

} // namespace

int main(int argc, char** argv) {
    Config config;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        bool takesValue = !isSwitch(name);
        bool hasValue = takesValue && i + 1 < argc;
        std::string value = hasValue ? argv[i + 1] : "";
        if (!applyOption(config, name, value, hasValue, error, 0)) {
            complain(error, kExitUsage);
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
        if (config.help) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (hasValue)
            ++i;
    }
    if (config.pages.empty())
        config.pages = {"chart:640x480", "chart:640x480"};
    if (config.secure)
        config.settings.inquiryFlags |= 0x01;

    std::vector<std::unique_ptr<PageSource>> sources;
    for (size_t i = 0; i < config.pages.size(); ++i) {
        sources.push_back(makePageSource(config.pages[i], static_cast<unsigned>(i), config.blockSize, error));
        if (!sources.back())
            return complain(error, kExitPages);
    }
    size_t pageCount = sources.size();
    ServedPages pages(std::move(sources), config.blockSize, cipherWorkers());
    config.settings.blockSize = config.blockSize;
    RequestLog log;
    if (!config.logPath.empty() && !log.open(config.logPath, error))
        return complain(error, kExitUsage);

    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        return complain(std::string("cannot create the stop pipe: ") + std::strerror(errno), kExitListen);
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SimServer server(config.settings, pages, log);
    if (!server.listen(error))
        return complain(error, kExitListen);
    std::string where = config.settings.address + ":" + std::to_string(config.settings.port);
    if (!config.settings.readyFile.empty() && !writeReadyFile(config.settings.readyFile, where, error))
        return complain(error, kExitUsage);
    std::printf("qorix-sim: listening on %s, %zu page(s), blocks of %u bytes\n", where.c_str(), pageCount,
                config.blockSize);
    std::fflush(stdout);
    server.run(stopPipe[0]);
    return kExitOk;
}
