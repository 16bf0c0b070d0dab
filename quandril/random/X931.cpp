#include "quandril/random/X931.h"

#include "platform/crt/CrtTime.h"
#include "platform/crt/Rand.h"
#include "platform/crt/Stdout.h"
#include "quandril/block/aes/Aes.h"
#include "quandril/container/SecretWipe.h"

#include <cstring>

#ifndef QX_X931_KEY_HEX
#error "QX_X931_KEY_HEX must name the generator key (set by quandril/random/x931.cmake)"
#endif

namespace {

constexpr uint8_t hexDigit(char c) {
    return uint8_t(c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10);
}

struct GeneratorKey {
    uint8_t bytes[16];
};

constexpr GeneratorKey parseKey(const char* hex) {
    GeneratorKey key{};
    for (int i = 0; i < 16; ++i) {
        key.bytes[i] = uint8_t((hexDigit(hex[2 * i]) << 4) | hexDigit(hex[2 * i + 1]));
    }
    return key;
}

static_assert(sizeof(QX_X931_KEY_HEX) == 33, "the generator key needs exactly 32 hex digits");
constexpr GeneratorKey generatorKey = parseKey(QX_X931_KEY_HEX);

inline void store32le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

int x931_generate(uint8_t V[16], uint32_t bits, uint8_t* out) {
    uint8_t dt[16];
    store32le(dt, uint32_t(qd_time(nullptr)));
    store32le(dt + 4, uint32_t(qd_clock()));
    store32le(dt + 8, uint32_t(qd_rand()));
    store32le(dt + 12, uint32_t(qd_rand()));
    uint32_t roundKeys[60];
    int rounds = aes_decryptKeySetup(roundKeys, generatorKey.bytes, 128);

    uint32_t n = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (n > 0) {
        memset(out, 0, n);
    }
    // DT is the same for every block of a call, and so is its image I.
    uint8_t i[16];
    aes_decryptBlock(roundKeys, rounds, dt, i);
    uint8_t t[16];
    uint8_t r[16];
    uint32_t blocks = n / 16 + (n % 16 != 0 ? 1 : 0);
    for (uint32_t block = 0; block < blocks; ++block) {
        for (int k = 0; k < 16; ++k) {
            t[k] = i[k] ^ V[k];
        }
        aes_decryptBlock(roundKeys, rounds, t, r);
        for (int k = 0; k < 16; ++k) {
            t[k] ^= r[k];
        }
        aes_decryptBlock(roundKeys, rounds, t, V);
        uint32_t take = (block + 1) * 16 <= n ? 16 : n % 16;
        memcpy(out + block * 16, r, take);
    }
    // A request for no bits leaves V as it was: no block computed a T to feed forward.
    if (blocks > 0) {
        for (int k = 0; k < 16; ++k) {
            V[k] ^= t[k];
        }
    }
    qd_wipeSecret(roundKeys, sizeof roundKeys);
    qd_wipeSecret(t, sizeof t);
    qd_wipeSecret(r, sizeof r);
    qd_wipeSecret(i, sizeof i);
    return 0;
}

void printHex(const uint8_t* bytes, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        qd_printf("%02x", bytes[k]);
        if (k % 4 == 3 && k + 1 < count) {
            qd_printf(" ");
        }
    }
}

void printHex16(const uint8_t* bytes) {
    printHex(bytes, 16);
}
