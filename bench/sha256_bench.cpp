// SHA-256 over 16 KiB buffers, ours beside libcrypto's EVP in the same program.
//
// The comparison that counts runs libcrypto without its SHA extension code path:
//     OPENSSL_ia32cap=":~0x20000000" ./sha256_bench
// The value after the colon masks the second capability word, which holds CPUID leaf 7 EBX;
// bit 29 of it is the SHA extension flag, so libcrypto falls back to its AVX2/AVX/SSSE3
// assembly. Without the variable libcrypto uses the SHA instructions and runs several times faster.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "quandril/hash/Sha256.h"

namespace {

const size_t kBufferSize = 16 * 1024;

std::vector<uint8_t> makeBuffer() {
    std::vector<uint8_t> buffer(kBufferSize);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = uint8_t(i * 131 + 17);
    return buffer;
}

void BM_Quandril_Sha256_16KiB(benchmark::State& state) {
    std::vector<uint8_t> buffer = makeBuffer();
    uint8_t digest[32];
    for (auto _ : state) {
        Sha256Context ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, buffer.data(), buffer.size());
        sha256_final(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}
BENCHMARK(BM_Quandril_Sha256_16KiB);

void BM_OpenSSL_Sha256_16KiB(benchmark::State& state) {
    std::vector<uint8_t> buffer = makeBuffer();
    uint8_t digest[32];
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned int n = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, buffer.data(), buffer.size());
        EVP_DigestFinal_ex(ctx, digest, &n);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}
BENCHMARK(BM_OpenSSL_Sha256_16KiB);

// Records in the report whether libcrypto ran with its SHA extension path masked.
const int kContext = [] {
    const char* cap = std::getenv("OPENSSL_ia32cap");
    benchmark::AddCustomContext("OPENSSL_ia32cap", cap ? cap : "(unset: SHA extensions in use)");
    return 0;
}();

} // namespace
