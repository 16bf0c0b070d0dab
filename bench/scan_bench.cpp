// A page through the host, the plug-in and the simulated scanner on loopback, plain and secured,
// beside a raw loopback copy of the same bytes in the same block size, all in one run. Each scan
// reports the host's CPU time per GiB and the simulator's, so that the reader sees whose time
// the throughput is, and a bare reader shows what the simulator alone serves; the host's peak
// memory must not grow with the page.
//
// The page is 1 GiB; QX_SCAN_BENCH_PAGE (a byte count, K, M or G) picks another size for a
// quick run. The host writes the page to /dev/null.
#include "tools/qorix-sim/DeviceSecurity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kGiB = 1024 * kMiB;

uint64_t benchPage() {
    const char* text = std::getenv("QX_SCAN_BENCH_PAGE");
    if (text == nullptr || *text == '\0')
        return kGiB;
    char* end = nullptr;
    uint64_t n = std::strtoull(text, &end, 10);
    switch (*end) {
    case 'K':
    case 'k':
        n *= kKiB;
        break;
    case 'M':
    case 'm':
        n *= kMiB;
        break;
    case 'G':
    case 'g':
        n *= kGiB;
        break;
    default:
        break;
    }
    return n != 0 ? n : kGiB;
}

std::string sizeName(uint64_t bytes) {
    if (bytes % kGiB == 0)
        return std::to_string(bytes / kGiB) + "GiB";
    if (bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + "MiB";
    if (bytes % kKiB == 0)
        return std::to_string(bytes / kKiB) + "KiB";
    return std::to_string(bytes) + "B";
}

double cpuSeconds(const rusage& usage) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Workspace {
    std::string dir;
    Workspace() {
        char pattern[] = "/tmp/qorix-bench-XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~Workspace() {
        for (const char* f : {"qorix.reg", "scan.lua", "sim.ready", "sim.out", "host.out"})
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
};

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& out) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A process's end: its status and what it cost.
struct Finished {
    bool ok = false;
    double cpuSeconds = 0;
    long peakKiB = 0;
};

Finished await(pid_t pid) {
    Finished f;
    int status = 0;
    rusage usage{};
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid)
        return f;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.cpuSeconds = cpuSeconds(usage);
    f.peakKiB = usage.ru_maxrss;
    return f;
}

// A simulator for one connection, serving `page` in blocks of `block` on its own address.
class Simulator {
public:
    Simulator(Workspace& ws, const std::string& address, const std::string& page, uint64_t block,
              bool secure) {
        std::string ready = ws.dir + "/sim.ready";
        std::remove(ready.c_str());
        std::vector<std::string> argv = {
            QX_BENCH_SIM,          "--address",    address, "--page",        page, "--block",
            std::to_string(block), "--ready-file", ready,   "--connections", "1"};
        if (secure)
            argv.push_back("--secure");
        pid_ = spawn(argv, {}, ws.dir + "/sim.out");
        struct stat info {};
        for (int i = 0; i < 60000 && pid_ > 0 && stat(ready.c_str(), &info) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok_ = pid_ > 0 && stat(ready.c_str(), &info) == 0;
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return ok_; }
    // Waits for the simulator to end after its connection.
    Finished finish() {
        Finished f = await(pid_);
        pid_ = -1;
        return f;
    }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

void writeSetup(Workspace& ws, const std::string& address) {
    std::ofstream(ws.dir + "/qorix.reg")
        << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\n"
        << "\"ConnectionType\"=dword:00000001\n"
        << "\"Address\"=\"" << address << "\"\n";
    std::ofstream(ws.dir + "/scan.lua") << "local dsm = qorix.OpenDSM()\n"
                                        << "assert(qorix.OpenSource(dsm, 1, 60000))\n"
                                        << "assert(qorix.GetImageFile(dsm, '/dev/null'))\n"
                                        << "qorix.CloseDSM(dsm)\n";
}

struct ScanRun {
    bool ok = false;
    double seconds = 0;
    Finished host;
    Finished sim;
};

ScanRun scanOnce(Workspace& ws, const std::string& address, uint64_t page, uint64_t block, bool secure) {
    ScanRun run;
    Simulator sim(ws, address, "pattern:" + std::to_string(page), block, secure);
    if (!sim.ok())
        return run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({QX_BENCH_HOST, "--plugin", QX_BENCH_PLUGIN, ws.dir + "/scan.lua"},
                      {"QX_REGISTRY_FILE=" + ws.dir + "/qorix.reg", "QX_HOST_EXE=" + ws.dir + "/qorix-host"},
                      ws.dir + "/host.out");
    run.host = await(pid);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.sim = sim.finish();
    run.ok = run.host.ok && run.sim.ok;
    return run;
}

// Throughputs of this run by row name, for the ratios at the end.
std::map<std::string, double>& throughputs() {
    static std::map<std::string, double> rates;
    return rates;
}

void noteRate(const std::string& row, uint64_t bytes, double seconds) {
    throughputs()[row] = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
}

// Addresses of their own per row, so that a lingering socket of one row never meets another,
// and per process, so that two runs on one machine never meet.
std::string benchAddress(int row) {
    unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string(100 + pid % 100) + "." + std::to_string(pid / 100 % 256) + "." +
           std::to_string(row);
}

void scanPage(benchmark::State& state, const std::string& row, int addressRow, uint64_t block, bool secure) {
    const uint64_t page = benchPage();
    Workspace ws;
    const std::string address = benchAddress(addressRow);
    writeSetup(ws, address);
    double seconds = 0, hostCpu = 0, simCpu = 0;
    long peak = 0;
    for (auto _ : state) {
        ScanRun run = scanOnce(ws, address, page, block, secure);
        if (!run.ok) {
            state.SkipWithError("the scan failed (the simulator or the host)");
            return;
        }
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        hostCpu += run.host.cpuSeconds;
        simCpu += run.sim.cpuSeconds;
        peak = std::max(peak, run.host.peakKiB);
    }
    double gib = static_cast<double>(state.iterations() * page) / kGiB;
    state.counters["host_cpu_s_per_GiB"] = hostCpu / gib;
    state.counters["sim_cpu_s_per_GiB"] = simCpu / gib;
    state.counters["host_peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page));
    state.SetLabel("page " + sizeName(page));
    noteRate(row, state.iterations() * page, seconds);
}

// The floor: the same bytes over one loopback connection in blocks of the same size, received
// a whole block at a time and written to /dev/null, as the host does.
void rawLoopbackCopy(benchmark::State& state, const std::string& row, int addressRow, uint64_t block) {
    const uint64_t page = benchPage();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, benchAddress(addressRow).c_str(), &address.sin_addr);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        state.SkipWithError("cannot listen on loopback");
        close(listener);
        return;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int sink = open("/dev/null", O_WRONLY);
    std::vector<char> out(block, 'x'), in(block);
    double seconds = 0, sendCpu = 0, recvCpu = 0;
    for (auto _ : state) {
        double senderCpu = 0;
        std::thread sender([&] {
            int fd = accept(listener, nullptr, nullptr);
            for (uint64_t sent = 0; sent < page;) {
                ssize_t n = send(fd, out.data(), std::min<uint64_t>(block, page - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<uint64_t>(n);
            }
            close(fd);
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            senderCpu = cpuSeconds(usage);
        });
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        auto start = std::chrono::steady_clock::now();
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        uint64_t got = 0;
        while (got < page) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(block, page - got)), have = 0;
            while (have < want) {
                ssize_t n = recv(fd, in.data() + have, want - have, 0);
                if (n <= 0)
                    break;
                have += static_cast<size_t>(n);
            }
            if (have == 0 || write(sink, in.data(), have) != static_cast<ssize_t>(have))
                break;
            got += have;
        }
        close(fd);
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        sender.join();
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        recvCpu += cpuSeconds(after) - cpuSeconds(before);
        sendCpu += senderCpu;
        if (got != page) {
            state.SkipWithError("the loopback copy fell short");
            break;
        }
    }
    close(sink);
    close(listener);
    double gib = static_cast<double>(state.iterations() * page) / kGiB;
    state.counters["recv_cpu_s_per_GiB"] = recvCpu / gib;
    state.counters["send_cpu_s_per_GiB"] = sendCpu / gib;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page));
    state.SetLabel("page " + sizeName(page));
    noteRate(row, state.iterations() * page, seconds);
}

// A bare host that reads every block and keeps none, so that the row shows what the simulator
// alone can serve: the ceiling of the scan rows.
class BareHost {
public:
    explicit BareHost(const std::string& address) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(9400);
        inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~BareHost() {
        if (fd_ >= 0)
            close(fd_);
    }
    // Inquiry, the key exchange when the device asks for it, then every block of the first page.
    uint64_t scan() {
        std::vector<uint8_t> reply(255), block;
        if (!exchange({0x1B, 0xAA, 0x12, 0x00}, reply))
            return 0;
        if (reply[3] & 0x01) {
            QorixSim::DeviceKeyPair pair;
            std::vector<uint8_t> request = {0x1B, 0xAA, 0x64, 0xFB, 0xF0};
            std::vector<uint8_t> image = pair.publicImage(1);
            request.insert(request.end(), image.begin(), image.end());
            request.resize(255, 0);
            if (!exchange(request, reply))
                return 0;
        }
        std::vector<uint8_t> read = {0x1B, 0xAA, 0x28, 0xFB};
        read.resize(255, 0);
        uint64_t total = 0;
        while (exchange(read, reply) && reply[1] <= 1) {
            block.resize(uint32_t(reply[3]) << 24 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 8 |
                         reply[6]);
            if (!exchange({0x1B, 0xAA, 0x29, 0x00}, block))
                return 0;
            total += block.size();
        }
        return total;
    }
    bool ok() const { return ok_; }

private:
    bool exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        for (size_t got = 0; got < reply.size();) {
            ssize_t n = recv(fd_, reply.data() + got, reply.size() - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
    bool ok_ = false;
};

void deviceSide(benchmark::State& state, int addressRow, uint64_t block, bool secure) {
    const uint64_t page = benchPage();
    Workspace ws;
    const std::string address = benchAddress(addressRow);
    double simCpu = 0;
    for (auto _ : state) {
        Simulator sim(ws, address, "pattern:" + std::to_string(page), block, secure);
        if (!sim.ok()) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        uint64_t got = 0;
        {
            BareHost host(address);
            got = host.ok() ? host.scan() : 0;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        Finished f = sim.finish();
        simCpu += f.cpuSeconds;
        if (got < page || !f.ok) {
            state.SkipWithError("the bare scan fell short");
            return;
        }
    }
    state.counters["sim_cpu_s_per_GiB"] = simCpu / (static_cast<double>(state.iterations() * page) / kGiB);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page));
    state.SetLabel("page " + sizeName(page));
}

// The host's peak resident size after a whole page: it holds one block at a time, so the bench
// page must cost about what a 64 MiB page does.
void hostPeakMemory(benchmark::State& state, int addressRow, uint64_t page) {
    Workspace ws;
    const std::string address = benchAddress(addressRow);
    writeSetup(ws, address);
    long peak = 0;
    for (auto _ : state) {
        ScanRun run = scanOnce(ws, address, page, kMiB, false);
        if (!run.ok) {
            state.SkipWithError("the scan failed (the simulator or the host)");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.host.peakKiB);
    }
    state.counters["host_peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page));
}

// The ratios of the rows above, as the targets state them.
void ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    const std::map<std::string, double>& rates = throughputs();
    auto ratio = [&](const std::string& a, const std::string& b) {
        auto x = rates.find(a), y = rates.find(b);
        return x != rates.end() && y != rates.end() && y->second > 0 ? x->second / y->second : 0.0;
    };
    for (const char* block : {"64KiB", "1MiB"}) {
        std::string b = block;
        state.counters["plain_vs_loopback_" + b] = ratio("plain/" + b, "loopback/" + b);
        state.counters["secured_vs_plain_" + b] = ratio("secured/" + b, "plain/" + b);
    }
}

template <class Function, class... Args>
void add(const std::string& name, int iterations, Function function, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool kRegistered = [] {
    const std::pair<uint64_t, const char*> blocks[] = {{64 * kKiB, "64KiB"}, {kMiB, "1MiB"}};
    int addressRow = 1;
    for (const auto& b : blocks) {
        std::string row = std::string("loopback/") + b.second;
        add("BM_RawLoopbackCopy/" + std::string(b.second), 3, rawLoopbackCopy, row, addressRow++, b.first);
    }
    for (bool secure : {false, true}) {
        for (const auto& b : blocks) {
            std::string row = std::string(secure ? "secured/" : "plain/") + b.second;
            add("BM_Scan/" + row, 3, scanPage, row, addressRow++, b.first, secure);
        }
    }
    for (bool secure : {false, true}) {
        for (const auto& b : blocks)
            add(std::string("BM_DeviceSide/") + (secure ? "secured/" : "plain/") + b.second, 3, deviceSide,
                addressRow++, b.first, secure);
    }
    for (uint64_t page : {64 * kMiB, benchPage()})
        add("BM_HostPeakMemory/" + sizeName(page), 1, hostPeakMemory, addressRow++, page);
    benchmark::RegisterBenchmark("BM_Ratios", ratios)->Iterations(1);
    return true;
}();

} // namespace
