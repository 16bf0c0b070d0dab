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
#include <getopt.h>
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

// Options without a short form.
enum : int { kInquiryFlags = 256, kSecure };

// The command line's options; a scenario line names an option by its long form.
const option kOptions[] = {
    {"address", required_argument, nullptr, 'a'},
    {"port", required_argument, nullptr, 'P'},
    {"page", required_argument, nullptr, 'p'},
    {"block", required_argument, nullptr, 'b'},
    {"fault", required_argument, nullptr, 'f'},
    {"inquiry-flags", required_argument, nullptr, kInquiryFlags},
    {"secure", no_argument, nullptr, kSecure},
    {"scenario", required_argument, nullptr, 's'},
    {"log", required_argument, nullptr, 'l'},
    {"ready-file", required_argument, nullptr, 'r'},
    {"connections", required_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
// '+': the options end at the first word that is none; ':': a missing value is told apart
// from an unknown option.
const char kShortOptions[] = "+:a:P:p:b:f:s:l:r:n:h";

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    if (!parseByteCount(text, value) || value > limit)
        return false;
    return true;
}

bool applyOption(Config& config, int id, const std::string& value, std::string& error, int depth);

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
        std::string name = "--" + line.substr(0, space);
        std::string value;
        if (space != std::string::npos)
            value = line.substr(line.find_first_not_of(" \t", space));
        const option* found = nullptr;
        for (const option* o = kOptions; o->name != nullptr && found == nullptr; ++o)
            if (name == std::string("--") + o->name)
                found = o;
        bool ok = false;
        if (found == nullptr)
            error = "unknown option " + name;
        else if (found->has_arg == no_argument && space != std::string::npos)
            error = "option " + name + " takes no value";
        else if (found->has_arg == required_argument && space == std::string::npos)
            error = "option " + name + " needs a value";
        else
            ok = applyOption(config, found->val, value, error, depth + 1);
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool applyOption(Config& config, int id, const std::string& value, std::string& error, int depth) {
    SimSettings& s = config.settings;
    uint64_t n = 0;
    switch (id) {
    case 'h':
        config.help = true;
        break;
    case kSecure:
        config.secure = true;
        break;
    case 'a':
        s.address = value;
        break;
    case 'P':
        if (!parseUnsigned(value, 65535, n) || n == 0) {
            error = "bad port " + value;
            return false;
        }
        s.port = static_cast<uint16_t>(n);
        break;
    case 'p':
        config.pages.push_back(value);
        break;
    case 'b':
        // The wire caps a block at 100000000 bytes.
        if (!parseUnsigned(value, 100000000, n) || n == 0) {
            error = "bad block size " + value + " (1 to 100000000 bytes)";
            return false;
        }
        config.blockSize = static_cast<uint32_t>(n);
        break;
    case 'f': {
        FaultRule rule;
        if (!parseFaultRule(value, rule, error))
            return false;
        s.faults.add(rule);
        break;
    }
    case kInquiryFlags:
        if (!parseUnsigned(value, 255, n)) {
            error = "bad inquiry flags " + value;
            return false;
        }
        s.inquiryFlags = static_cast<uint8_t>(n);
        break;
    case 's':
        return readScenario(config, value, error, depth);
    case 'l':
        config.logPath = value;
        break;
    case 'r':
        s.readyFile = value;
        break;
    case 'n':
        if (!parseUnsigned(value, UINT32_MAX, n)) {
            error = "bad connection count " + value;
            return false;
        }
        s.connections = static_cast<uint32_t>(n);
        break;
    }
    return true;
}

// The command line into config; false with the reason in error. Stops at --help.
bool parseCommandLine(int argc, char** argv, Config& config, std::string& error) {
    opterr = 0;
    optind = 0;
    for (;;) {
        int c = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
        if (c == -1)
            break;
        // The word of the option at fault, as the user typed it.
        const char* word = argv[optind - 1];
        bool longForm = std::strncmp(word, "--", 2) == 0;
        if (c == ':') {
            error = std::string("option ") + (longForm ? word : std::string("-") + char(optopt)) +
                    " needs a value";
            return false;
        }
        if (c == '?') {
            if (optopt != 0 && longForm)
                error = "option " + std::string(word, std::strcspn(word, "=")) + " takes no value";
            else
                error =
                    "unknown option " + (optopt != 0 ? std::string("-") + char(optopt) : std::string(word));
            return false;
        }
        if (!applyOption(config, c, optarg ? optarg : "", error, 0))
            return false;
        if (config.help)
            return true;
    }
    if (optind < argc) {
        error = std::string("unknown option ") + argv[optind];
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
    if (!parseCommandLine(argc, argv, config, error)) {
        complain(error, kExitUsage);
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (config.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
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
