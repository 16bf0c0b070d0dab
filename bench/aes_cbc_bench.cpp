// AES-256-CBC decryption of 16 KiB buffers: the container of the scan road beside libcrypto's
// EVP, both in table code (AES-NI and SSSE3 masked off for libcrypto through OPENSSL_ia32cap).
#include "quandril/container/QuandrilContainer.h"
#include "quandril/modes/Modes.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// libcrypto reads its capability mask when it loads, before any code here runs: start again
// with the mask in the environment.
const bool maskedRestart = [] {
    if (std::getenv("OPENSSL_ia32cap") != nullptr) {
        return false;
    }
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    // Clears AES-NI (bit 57) and SSSE3 (bit 41), which the bit-sliced and vector paths need.
    setenv("OPENSSL_ia32cap", "~0x200020000000000", 1);
    execv("/proc/self/exe", argv.data());
    return false;
}();

const size_t bufferBytes = 16 * 1024;

struct Material {
    uint8_t key[32];
    uint8_t iv[16];
    std::vector<uint8_t> cipher;
    Material()
        : cipher(bufferBytes) {
        for (int i = 0; i < 32; ++i) {
            key[i] = uint8_t(i * 7 + 1);
        }
        for (int i = 0; i < 16; ++i) {
            iv[i] = uint8_t(0xF0 ^ i);
        }
        // Any bytes decrypt under no padding; the road's PKCS check is not timed here.
        for (size_t i = 0; i < bufferBytes; ++i) {
            cipher[i] = uint8_t(i * 31 + (i >> 7));
        }
    }
};

void Quandril_Aes256CbcDecrypt16K(benchmark::State& state) {
    (void)maskedRestart;
    Material m;
    std::vector<uint8_t> out(bufferBytes + 16);
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_AES256);
    for (auto _ : state) {
        uint32_t first = 0;
        uint32_t second = 0;
        c->CIPHER_init(c, QD_MODE_CBC_DECRYPT, QD_PAD_NONE, m.key, 32, m.iv);
        c->CIPHER_update(c, m.cipher.data(), bufferBytes - 16, out.data(), &first);
        c->CIPHER_final(c, m.cipher.data() + bufferBytes - 16, 16, out.data() + first, &second);
        benchmark::DoNotOptimize(out.data());
    }
    destroy_QuandrilContainer(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes));
}

void OpenSsl_Aes256CbcDecrypt16K(benchmark::State& state) {
    Material m;
    std::vector<uint8_t> out(bufferBytes + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int first = 0;
        int second = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, m.key, m.iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out.data(), &first, m.cipher.data(), int(bufferBytes));
        EVP_DecryptFinal_ex(ctx, out.data() + first, &second);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes));
    const char* mask = std::getenv("OPENSSL_ia32cap");
    state.SetLabel(std::string("OPENSSL_ia32cap=") + (mask ? mask : "(unset)"));
}

BENCHMARK(Quandril_Aes256CbcDecrypt16K);
BENCHMARK(OpenSsl_Aes256CbcDecrypt16K);

} // namespace
