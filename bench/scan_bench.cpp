// A page through the host, the plug-in and a scanner on loopback, plain and secured, beside
// raw loopback copies of the same bytes in the same block size, all in one run.
//
// The block-size sweep (BM_Sweep, 16 KiB to 1 MiB blocks) runs the host inside this process
// over a scanner stand-in far faster than the host (bench/scan/FastScanner.h), beside the
// two-exchange copy: a 5-byte request answered by 255 bytes, then a 4-byte request answered
// by the block, the shape of the protocol's Read / ReadImage pair and so its bound. Each
// sweep row gives per block the time, the host thread's CPU time and voluntary context
// switches, and the host's heap allocations (this program counts every malloc,
// bench/scan/HeapCount.h), all of the GetImageFile call alone. After the rows a table gives
// the medians of the repetitions: each scan's microseconds per block above the copy and its
// share of the copy's throughput. For figures:
//   scan_bench --benchmark_filter=Sweep --benchmark_repetitions=5
//              --benchmark_enable_random_interleaving=true
//
// The other rows run the host program and the simulator as processes: each scan reports the
// host's CPU time per GiB and the simulator's, so that the reader sees whose time the
// throughput is, and a bare reader shows what the simulator alone serves; the host's peak
// memory must not grow with the page.
//
// The page is 1 GiB; QX_SCAN_BENCH_PAGE (a byte count, K, M or G) picks another size for a
// quick run. The host writes the page to /dev/null. QX_SCAN_BENCH_CPUS=host,scanner keeps the
// sweep's two sides on those processors: on one processor the rows no longer wait for another
// one to wake, and the host's own cost per block stands out from the noise.
#include "bench/scan/FastScanner.h"
#include "bench/scan/InProcessHost.h"
#include "bench/scan/LoopbackSocket.h"
#include "bench/scan/ThreadMeter.h"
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

// QX_SCAN_BENCH_CPUS "host,scanner": the processors the sweep's two sides run on (unset:
// wherever the system puts them).
struct SweepCpus {
    int host = -1;
    int scanner = -1;
};

SweepCpus sweepCpus() {
    SweepCpus cpus;
    const char* text = std::getenv("QX_SCAN_BENCH_CPUS");
    if (text != nullptr && std::sscanf(text, "%d,%d", &cpus.host, &cpus.scanner) != 2)
        cpus = SweepCpus();
    return cpus;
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

// Figures of one run of a row (one repetition); the summary at the end takes their medians.
struct RowRun {
    double bytesPerSecond = 0;
    double usPerBlock = 0;
    double cpuUsPerBlock = 0;
    double switchesPerBlock = 0;
    double allocationsPerBlock = 0;
};

std::map<std::string, std::vector<RowRun>>& rowRuns() {
    static std::map<std::string, std::vector<RowRun>> runs;
    return runs;
}

void noteRate(const std::string& row, uint64_t bytes, double seconds) {
    RowRun run;
    run.bytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    rowRuns()[row].push_back(run);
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
    explicit BareHost(const std::string& address)
        : fd_(ScanBench::connectTo(address, 9400)) {
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ok_ = fd_ >= 0;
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
        return ScanBench::sendAll(fd_, request.data(), request.size()) &&
               ScanBench::receiveAll(fd_, reply.data(), reply.size());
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

// The sweep. Every row serves its page from a FastScanner on an address of its own.

// The protocol's bound: per block a Read (5 bytes, 255 back) and a ReadImage (4 bytes, the
// block back), each block written to /dev/null as the host does, until EndOfFile.
bool copyTwoExchanges(const std::string& address, uint64_t page, ScanBench::ThreadFigures& figures) {
    int fd = ScanBench::connectTo(address, 9400);
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const uint8_t readRequest[5] = {0x1B, 0xAA, 0x28, 0x01, 0x00};
    const uint8_t imageRequest[4] = {0x1B, 0xAA, 0x29, 0x00};
    std::vector<uint8_t> reply(255), block;
    uint64_t got = 0;
    bool ok = fd >= 0 && sink >= 0;
    ScanBench::ThreadMeter meter;
    meter.start();
    while (ok) {
        ok = ScanBench::sendAll(fd, readRequest, sizeof readRequest) &&
             ScanBench::receiveAll(fd, reply.data(), reply.size());
        if (!ok || reply[1] == QorixSim::EndOfFile)
            break;
        uint32_t size =
            uint32_t(reply[3]) << 24 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 8 | reply[6];
        block.resize(size);
        ok = ScanBench::sendAll(fd, imageRequest, sizeof imageRequest) &&
             ScanBench::receiveAll(fd, block.data(), size) &&
             write(sink, block.data(), size) == static_cast<ssize_t>(size);
        got += size;
    }
    figures = meter.stop();
    if (fd >= 0)
        close(fd);
    if (sink >= 0)
        close(sink);
    return ok && got == page;
}

// The sums of one run of a sweep row over its iterations.
struct SweepTotals {
    double seconds = 0;
    double cpuSeconds = 0;
    double scannerCpuSeconds = 0;
    double switches = 0;
    double allocations = 0;
    uint64_t blocks = 0;
    uint64_t bytes = 0;

    void add(const ScanBench::ThreadFigures& f, double scannerCpu, uint64_t page, uint32_t block) {
        seconds += f.seconds;
        cpuSeconds += f.cpuSeconds;
        scannerCpuSeconds += scannerCpu;
        switches += static_cast<double>(f.voluntarySwitches);
        allocations += static_cast<double>(f.allocations);
        blocks += (page + block - 1) / block;
        bytes += page;
    }
};

void reportSweep(benchmark::State& state, const std::string& row, const SweepTotals& t, uint64_t page) {
    if (t.blocks == 0)
        return;
    const double blocks = static_cast<double>(t.blocks);
    RowRun run;
    run.bytesPerSecond = t.seconds > 0 ? static_cast<double>(t.bytes) / t.seconds : 0;
    run.usPerBlock = 1e6 * t.seconds / blocks;
    run.cpuUsPerBlock = 1e6 * t.cpuSeconds / blocks;
    run.switchesPerBlock = t.switches / blocks;
    run.allocationsPerBlock = t.allocations / blocks;
    state.counters["us_per_block"] = run.usPerBlock;
    state.counters["host_cpu_us_per_block"] = run.cpuUsPerBlock;
    state.counters["scanner_cpu_us_per_block"] = 1e6 * t.scannerCpuSeconds / blocks;
    state.counters["vol_switches_per_block"] = run.switchesPerBlock;
    state.counters["host_allocs_per_block"] = run.allocationsPerBlock;
    state.SetBytesProcessed(static_cast<int64_t>(t.bytes));
    state.SetLabel("page " + sizeName(page));
    rowRuns()[row].push_back(run);
}

void sweepCopy(benchmark::State& state, const std::string& row, int addressRow, uint32_t block) {
    const uint64_t page = benchPage();
    const std::string address = benchAddress(addressRow);
    SweepTotals totals;
    const SweepCpus cpus = sweepCpus();
    ScanBench::ThreadPlacement placement(cpus.host);
    for (auto _ : state) {
        ScanBench::FastScanner scanner(address, page, block, false, cpus.scanner);
        ScanBench::ThreadFigures figures;
        bool copied = scanner.listening() && copyTwoExchanges(address, page, figures);
        if (!scanner.finish() || !copied) {
            state.SkipWithError("the two-exchange copy fell short");
            return;
        }
        state.SetIterationTime(figures.seconds);
        totals.add(figures, scanner.cpuSeconds(), page, block);
    }
    reportSweep(state, row, totals, page);
}

void sweepScan(benchmark::State& state, const std::string& row, int addressRow, uint32_t block,
               bool secured) {
    const uint64_t page = benchPage();
    Workspace ws;
    const std::string address = benchAddress(addressRow);
    writeSetup(ws, address);
    ScanBench::InProcessHost host;
    SweepTotals totals;
    const SweepCpus cpus = sweepCpus();
    ScanBench::ThreadPlacement placement(cpus.host);
    for (auto _ : state) {
        ScanBench::FastScanner scanner(address, page, block, secured, cpus.scanner);
        ScanBench::ThreadFigures figures;
        std::string error = "the scanner stand-in did not start";
        bool scanned =
            scanner.listening() && host.ready() &&
            host.scanPage(QX_BENCH_PLUGIN, ws.dir + "/qorix.reg", ws.dir + "/qorix-host", figures, error);
        if (!scanner.finish() || !scanned) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(figures.seconds);
        totals.add(figures, scanner.cpuSeconds(), page, block);
    }
    reportSweep(state, row, totals, page);
}

const std::pair<uint32_t, const char*> kSweepBlocks[] = {
    {16 * kKiB, "16KiB"}, {64 * kKiB, "64KiB"}, {256 * kKiB, "256KiB"}, {kMiB, "1MiB"}};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of one figure over the runs of a row; false when the row did not run.
bool medianOf(const std::string& row, double RowRun::*field, double& out) {
    auto found = rowRuns().find(row);
    if (found == rowRuns().end() || found->second.empty())
        return false;
    std::vector<double> values;
    for (const RowRun& run : found->second)
        values.push_back(run.*field);
    out = median(values);
    return true;
}

// After every row: the sweep's medians as the targets state them, and the ratios of the
// process rows.
void printSummary() {
    bool header = false;
    for (const auto& b : kSweepBlocks) {
        const std::string name = b.second;
        double copyRate = 0, copyUs = 0, copySwitches = 0, copyCpu = 0;
        if (!medianOf("copy/" + name, &RowRun::bytesPerSecond, copyRate) ||
            !medianOf("copy/" + name, &RowRun::usPerBlock, copyUs) ||
            !medianOf("copy/" + name, &RowRun::switchesPerBlock, copySwitches) ||
            !medianOf("copy/" + name, &RowRun::cpuUsPerBlock, copyCpu))
            continue;
        if (!header) {
            size_t runs = rowRuns()["copy/" + name].size();
            const SweepCpus cpus = sweepCpus();
            std::printf("\nSweep, medians of %zu run(s), per block; the bound is the two-exchange copy "
                        "(MB = 10^6 bytes)",
                        runs);
            if (cpus.host >= 0)
                std::printf("; host on processor %d, scanner on %d", cpus.host, cpus.scanner);
            std::printf("\n");
            std::printf("| block | copy | plain scan | secured scan | copy us | plain above | secured above "
                        "| plain x copy | secured x copy | vol. switches copy / plain / secured "
                        "| host allocs plain / secured | host CPU us copy / plain / secured |\n");
            std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
            header = true;
        }
        std::printf("| %s | %.0f MB/s", name.c_str(), copyRate / 1e6);
        double rate[2] = {0, 0}, us[2] = {0, 0}, switches[2] = {-1, -1}, allocs[2] = {-1, -1},
               cpu[2] = {0, 0};
        bool ran[2] = {false, false};
        const char* kinds[2] = {"plain/", "secured/"};
        for (int k = 0; k < 2; ++k) {
            std::string row = kinds[k] + name;
            ran[k] = medianOf(row, &RowRun::bytesPerSecond, rate[k]) &&
                     medianOf(row, &RowRun::usPerBlock, us[k]) &&
                     medianOf(row, &RowRun::switchesPerBlock, switches[k]) &&
                     medianOf(row, &RowRun::allocationsPerBlock, allocs[k]) &&
                     medianOf(row, &RowRun::cpuUsPerBlock, cpu[k]);
            if (ran[k])
                std::printf(" | %.0f MB/s", rate[k] / 1e6);
            else
                std::printf(" | -");
        }
        std::printf(" | %.1f", copyUs);
        for (int k = 0; k < 2; ++k)
            ran[k] ? std::printf(" | %+.1f us", us[k] - copyUs) : std::printf(" | -");
        for (int k = 0; k < 2; ++k)
            ran[k] && copyRate > 0 ? std::printf(" | %.2f", rate[k] / copyRate) : std::printf(" | -");
        std::printf(" | %.2f / %.2f / %.2f", copySwitches, switches[0], switches[1]);
        std::printf(" | %.3f / %.3f", allocs[0], allocs[1]);
        std::printf(" | %.1f / %.1f / %.1f |\n", copyCpu, cpu[0], cpu[1]);
    }
    auto ratio = [](const std::string& a, const std::string& b, double& out) {
        double x = 0, y = 0;
        if (!medianOf(a, &RowRun::bytesPerSecond, x) || !medianOf(b, &RowRun::bytesPerSecond, y) || y <= 0)
            return false;
        out = x / y;
        return true;
    };
    for (const char* block : {"64KiB", "1MiB"}) {
        std::string b = block;
        double r = 0;
        if (ratio("process/plain/" + b, "loopback/" + b, r))
            std::printf("plain_vs_loopback_%s %.2f\n", block, r);
        if (ratio("process/secured/" + b, "process/plain/" + b, r))
            std::printf("secured_vs_plain_%s %.2f\n", block, r);
    }
    std::fflush(stdout);
}

template <class Function, class... Args>
void add(const std::string& name, int iterations, Function function, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool kRegistered = [] {
    int addressRow = 1;
    for (const auto& b : kSweepBlocks) {
        add("BM_Sweep/copy/" + std::string(b.second), 1, sweepCopy, "copy/" + std::string(b.second),
            addressRow++, b.first);
        for (bool secure : {false, true}) {
            std::string row = std::string(secure ? "secured/" : "plain/") + b.second;
            add("BM_Sweep/" + row, 1, sweepScan, row, addressRow++, b.first, secure);
        }
    }

    const std::pair<uint64_t, const char*> blocks[] = {{64 * kKiB, "64KiB"}, {kMiB, "1MiB"}};
    for (const auto& b : blocks) {
        std::string row = std::string("loopback/") + b.second;
        add("BM_RawLoopbackCopy/" + std::string(b.second), 3, rawLoopbackCopy, row, addressRow++, b.first);
    }
    for (bool secure : {false, true}) {
        for (const auto& b : blocks) {
            std::string row = std::string(secure ? "secured/" : "plain/") + b.second;
            add("BM_Scan/" + row, 3, scanPage, "process/" + row, addressRow++, b.first, secure);
        }
    }
    for (bool secure : {false, true}) {
        for (const auto& b : blocks)
            add(std::string("BM_DeviceSide/") + (secure ? "secured/" : "plain/") + b.second, 3, deviceSide,
                addressRow++, b.first, secure);
    }
    for (uint64_t page : {64 * kMiB, benchPage()})
        add("BM_HostPeakMemory/" + sizeName(page), 1, hostPeakMemory, addressRow++, page);
    return true;
}();

} // namespace

// Its own main: the summary follows the rows.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string error;
    if (!ScanBench::InProcessHost::setUpProcess(error)) {
        std::fprintf(stderr, "scan_bench: %s\n", error.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
