// AES-256-CBC decryption in one run, over the same buffer sizes: our container on the table code
// and on the processor's AES instructions (the 256-bit ones where they exist, and the 128-bit
// ones), libcrypto's EVP with its AES instructions, and
// libcrypto with them masked through OPENSSL_ia32cap.
//
// libcrypto reads OPENSSL_ia32cap once, when it loads, so each masked libcrypto runs in a child
// process of this program started with the mask in its environment. The child times the same
// EVP calls as the parent (wall and CPU time around the calls only) and sends the figures back
// over a pipe; the parent reports them as manual time. Two masks:
//   ~0x200000000000000   clears AES-NI (bit 57): libcrypto's CBC decryption then runs its
//                        bit-sliced SSSE3 code;
//   ~0x200020000000000   clears AES-NI and SSSE3 (bit 41) too: libcrypto's table code.
// Every row has cpu_s_per_GiB, the CPU time of the thread doing the work (the child's for the
// masked rows, whose CPU column is only the parent's waiting). Our rows add their ratio to the
// libcrypto rows they are measured against, as CPU-time throughputs: on an idle machine the same
// as wall-time ones, and steadier on a busy one.
#include "quandril/block/aes/Aes.h"
#include "quandril/container/QuandrilContainer.h"
#include "quandril/modes/Modes.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

const char* const workerVariable = "QX_AES_BENCH_WORKER";
const char* const maskAesNi = "~0x200000000000000";
const char* const maskAesNiSsse3 = "~0x200020000000000";

double threadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Material {
    uint8_t key[32];
    uint8_t iv[16];
    std::vector<uint8_t> cipher;
    std::vector<uint8_t> out;
    explicit Material(size_t bytes)
        : cipher(bytes)
        , out(bytes + 16) {
        for (int i = 0; i < 32; ++i) {
            key[i] = uint8_t(i * 7 + 1);
        }
        for (int i = 0; i < 16; ++i) {
            iv[i] = uint8_t(0xF0 ^ i);
        }
        // Any bytes decrypt under no padding; the road's padding check is not timed here.
        for (size_t i = 0; i < bytes; ++i) {
            cipher[i] = uint8_t(i * 31 + (i >> 7));
        }
    }
};

// One libcrypto decryption of the whole buffer, as the road's layer would call it.
struct OpenSslDecrypt {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~OpenSslDecrypt() { EVP_CIPHER_CTX_free(ctx); }
    void run(Material& m) {
        int first = 0;
        int second = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, m.key, m.iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, m.out.data(), &first, m.cipher.data(), int(m.cipher.size()));
        EVP_DecryptFinal_ex(ctx, m.out.data() + first, &second);
        benchmark::DoNotOptimize(m.out.data());
    }
};

struct Request {
    uint64_t bytes;
    uint64_t count;
};

struct Reply {
    double wall;
    double cpu;
};

// Moves all size bytes through read or write, whatever they split them into.
template <class Byte, class Call>
bool whole(Call call, int fd, Byte* p, size_t size) {
    while (size > 0) {
        ssize_t n = call(fd, p, size);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    return whole(read, fd, static_cast<char*>(data), size);
}

bool writeAll(int fd, const void* data, size_t size) {
    return whole(write, fd, static_cast<const char*>(data), size);
}

// The child: answers each request on stdin with the time of `count` decryptions on stdout.
const bool workerDone = [] {
    if (std::getenv(workerVariable) == nullptr) {
        return false;
    }
    std::map<uint64_t, Material> materials;
    OpenSslDecrypt decrypt;
    Request request;
    while (readAll(0, &request, sizeof request)) {
        Material& m = materials.try_emplace(request.bytes, size_t(request.bytes)).first->second;
        double wall = wallSeconds();
        double cpu = threadCpuSeconds();
        for (uint64_t i = 0; i < request.count; ++i) {
            decrypt.run(m);
        }
        Reply reply{wallSeconds() - wall, threadCpuSeconds() - cpu};
        if (!writeAll(1, &reply, sizeof reply)) {
            break;
        }
    }
    _exit(0);
}();

// A child process running libcrypto under one capability mask, started on first use.
class MaskedWorker {
public:
    explicit MaskedWorker(const char* mask) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        std::vector<std::string> env = {std::string("OPENSSL_ia32cap=") + mask,
                                        std::string(workerVariable) + "=1"};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(&e[0]);
        }
        envp.push_back(nullptr);
        char name[] = "aes_cbc_bench-worker";
        char* argv[] = {name, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        to_ = toChild[1];
        from_ = fromChild[0];
    }
    ~MaskedWorker() {
        close(to_);
        close(from_);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    MaskedWorker(const MaskedWorker&) = delete;
    MaskedWorker& operator=(const MaskedWorker&) = delete;

    bool run(uint64_t bytes, uint64_t count, Reply& reply) {
        Request request{bytes, count};
        return pid_ > 0 && writeAll(to_, &request, sizeof request) && readAll(from_, &reply, sizeof reply);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

MaskedWorker& workerFor(const char* mask) {
    static std::map<std::string, MaskedWorker> workers;
    return workers.try_emplace(mask, mask).first->second;
}

// Bytes per CPU second of the last run of each row, by row name and buffer size, for the ratios.
std::map<std::pair<std::string, int64_t>, double>& rates() {
    static std::map<std::pair<std::string, int64_t>, double> table;
    return table;
}

void report(benchmark::State& state, const char* row, double cpu) {
    double bytes = double(state.iterations()) * double(state.range(0));
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["cpu_s_per_GiB"] = cpu / bytes * 1073741824.0;
    if (cpu > 0) {
        rates()[{row, state.range(0)}] = bytes / cpu;
    }
}

void ratioTo(benchmark::State& state, const char* mine, const char* row, const char* counter) {
    auto ours = rates().find({mine, state.range(0)});
    auto theirs = rates().find({row, state.range(0)});
    if (ours != rates().end() && theirs != rates().end()) {
        state.counters[counter] = ours->second / theirs->second;
    }
}

const char* const rowOpenSsl = "OpenSsl_AesNi";
const char* const rowOpenSslMasked = "OpenSsl_MaskedAesNi";
const char* const rowOpenSslTables = "OpenSsl_MaskedAesNiSsse3";
const char* const rowInstructions = "Quandril_AesInstructions";
const char* const rowNarrowInstructions = "Quandril_AesInstructions128";
const char* const rowTables = "Quandril_TableCode";

void OpenSsl_AesNi(benchmark::State& state) {
    Material m(size_t(state.range(0)));
    OpenSslDecrypt decrypt;
    double cpu = threadCpuSeconds();
    for (auto _ : state) {
        decrypt.run(m);
    }
    report(state, rowOpenSsl, threadCpuSeconds() - cpu);
    state.SetLabel("OPENSSL_ia32cap unset");
}

void masked(benchmark::State& state, const char* row, const char* mask) {
    MaskedWorker& worker = workerFor(mask);
    double cpu = 0;
    for (auto _ : state) {
        Reply reply;
        if (!worker.run(uint64_t(state.range(0)), 1, reply)) {
            state.SkipWithError("the masked libcrypto child did not answer");
            return;
        }
        state.SetIterationTime(reply.wall);
        cpu += reply.cpu;
    }
    report(state, row, cpu);
    state.SetLabel(std::string("child, OPENSSL_ia32cap=") + mask);
}

void OpenSsl_MaskedAesNi(benchmark::State& state) {
    masked(state, rowOpenSslMasked, maskAesNi);
}

void OpenSsl_MaskedAesNiSsse3(benchmark::State& state) {
    masked(state, rowOpenSslTables, maskAesNiSsse3);
}

// The scan road's calls: init, update over all but the last block, final over the last block.
// narrow: the 128-bit instructions even where the 256-bit ones exist.
void ours(benchmark::State& state, const char* row, bool tableCode, bool narrow = false) {
    aes_forceTableCode(tableCode);
    aes_forceNarrowInstructions(narrow);
    if (!tableCode && !aes_instructionsInUse()) {
        state.SkipWithError("this processor has no AES instructions");
        return;
    }
    if (!tableCode && !narrow)
        state.SetLabel(aes_wideInstructionsInUse() ? "256-bit instructions" : "128-bit instructions");
    Material m(size_t(state.range(0)));
    uint32_t n = uint32_t(m.cipher.size());
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_AES256);
    double cpu = threadCpuSeconds();
    for (auto _ : state) {
        uint32_t first = 0;
        uint32_t second = 0;
        c->CIPHER_init(c, QD_MODE_CBC_DECRYPT, QD_PAD_NONE, m.key, 32, m.iv);
        c->CIPHER_update(c, m.cipher.data(), n - 16, m.out.data(), &first);
        c->CIPHER_final(c, m.cipher.data() + n - 16, 16, m.out.data() + first, &second);
        benchmark::DoNotOptimize(m.out.data());
    }
    double cpuUsed = threadCpuSeconds() - cpu;
    destroy_QuandrilContainer(c);
    aes_forceTableCode(false);
    aes_forceNarrowInstructions(false);
    report(state, row, cpuUsed);
}

void Quandril_AesInstructions(benchmark::State& state) {
    ours(state, rowInstructions, false);
    ratioTo(state, rowInstructions, rowOpenSsl, "x_OpenSsl_AesNi");
}

void Quandril_AesInstructions128(benchmark::State& state) {
    ours(state, rowNarrowInstructions, false, true);
    ratioTo(state, rowNarrowInstructions, rowOpenSsl, "x_OpenSsl_AesNi");
}

void Quandril_TableCode(benchmark::State& state) {
    ours(state, rowTables, true);
    ratioTo(state, rowTables, rowOpenSslTables, "x_OpenSsl_MaskedAesNiSsse3");
    ratioTo(state, rowTables, rowOpenSslMasked, "x_OpenSsl_MaskedAesNi");
}

// libcrypto rows first: our rows carry the ratios to them.
BENCHMARK(OpenSsl_AesNi)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(OpenSsl_MaskedAesNi)->Arg(16 << 10)->Arg(1 << 20)->UseManualTime();
BENCHMARK(OpenSsl_MaskedAesNiSsse3)->Arg(16 << 10)->Arg(1 << 20)->UseManualTime();
BENCHMARK(Quandril_AesInstructions)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(Quandril_AesInstructions128)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(Quandril_TableCode)->Arg(16 << 10)->Arg(1 << 20);

} // namespace
