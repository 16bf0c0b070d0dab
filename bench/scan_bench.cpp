// Throughput of a plain page through the host, the plug-in and the simulated scanner on
// loopback, beside a raw loopback copy (recv, then write) of the same bytes in the same run;
// and the host's peak memory for pages of 64 MiB and 1 GiB, which must be about the same.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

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

// One simulator serving `page` in blocks of `block`, on its own loopback address.
class Simulator {
public:
    Simulator(Workspace& ws, const std::string& address, const std::string& page, uint64_t block)
        : ws_(ws) {
        std::string ready = ws.dir + "/sim.ready";
        std::remove(ready.c_str());
        pid_ = spawn({QX_BENCH_SIM, "--address", address, "--page", page, "--block", std::to_string(block),
                      "--ready-file", ready},
                     {}, ws.dir + "/sim.out");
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

private:
    Workspace& ws_;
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

struct HostRun {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

HostRun runHost(Workspace& ws) {
    HostRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({QX_BENCH_HOST, "--plugin", QX_BENCH_PLUGIN, ws.dir + "/scan.lua"},
                      {"QX_REGISTRY_FILE=" + ws.dir + "/qorix.reg", "QX_HOST_EXE=" + ws.dir + "/qorix-host"},
                      ws.dir + "/host.out");
    if (pid <= 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

void BM_ScanPlainPage(benchmark::State& state) {
    const uint64_t block = static_cast<uint64_t>(state.range(0));
    const uint64_t page = 256 * kMiB;
    Workspace ws;
    const std::string address = "127.0.201." + std::to_string(block == 64 * 1024 ? 1 : 2);
    Simulator sim(ws, address, "pattern:256M", block);
    if (!sim.ok()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    writeSetup(ws, address);
    for (auto _ : state) {
        HostRun run = runHost(ws);
        if (!run.ok) {
            state.SkipWithError("the host run failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page));
}
BENCHMARK(BM_ScanPlainPage)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The floor: the same bytes over one loopback connection, received and written to /dev/null.
void BM_RawLoopbackCopy(benchmark::State& state) {
    const size_t block = static_cast<size_t>(state.range(0));
    const uint64_t page = 256 * kMiB;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.201.3", &address.sin_addr);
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
    for (auto _ : state) {
        std::thread sender([&] {
            int fd = accept(listener, nullptr, nullptr);
            for (uint64_t sent = 0; sent < page;) {
                ssize_t n = send(fd, out.data(), std::min<uint64_t>(block, page - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<uint64_t>(n);
            }
            close(fd);
        });
        auto start = std::chrono::steady_clock::now();
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        uint64_t got = 0;
        while (got < page) {
            // A whole block before it is written, as the host does.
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
        sender.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (got != page) {
            state.SkipWithError("the loopback copy fell short");
            break;
        }
    }
    close(sink);
    close(listener);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page));
}
BENCHMARK(BM_RawLoopbackCopy)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The host's peak resident size after a whole page: it holds one block at a time, so a 1 GiB
// page must cost about what a 64 MiB page does.
void BM_HostPeakMemory(benchmark::State& state) {
    const uint64_t pageMiB = static_cast<uint64_t>(state.range(0));
    Workspace ws;
    const std::string address = "127.0.201." + std::to_string(pageMiB >= 1024 ? 5 : 4);
    Simulator sim(ws, address, "pattern:" + std::to_string(pageMiB) + "M", kMiB);
    if (!sim.ok()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    writeSetup(ws, address);
    long peak = 0;
    for (auto _ : state) {
        HostRun run = runHost(ws);
        if (!run.ok) {
            state.SkipWithError("the host run failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakKiB);
    }
    state.counters["host_peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageMiB * kMiB));
}
BENCHMARK(BM_HostPeakMemory)
    ->Arg(64)
    ->Arg(1024)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
