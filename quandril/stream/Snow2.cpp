#include "quandril/stream/Snow2.h"

#include <cstring>

namespace {

// The cipher's fixed tables, derived at compile time from their field definitions: multiplication
// by alpha and by its inverse over GF(2^8) modulo x^8+x^7+x^5+x^3+1, and the FSM's substitution
// (the Rijndael S-box followed by its column mix) as four byte-indexed word tables.
struct Snow2Tables {
    uint32_t mulAlpha[256];
    uint32_t mulAlphaInv[256];
    uint32_t T[4][256];
};

constexpr uint8_t mulxPow(uint8_t c, int k) {
    for (int n = 0; n < k; ++n)
        c = uint8_t((c << 1) ^ ((c & 0x80) ? 0xA9 : 0));
    return c;
}

constexpr uint8_t rotl8(uint8_t x, int n) {
    return uint8_t((x << n) | (x >> (8 - n)));
}

constexpr Snow2Tables makeTables() {
    Snow2Tables t{};
    for (int c = 0; c < 256; ++c) {
        uint8_t b = uint8_t(c);
        t.mulAlpha[c] = uint32_t(mulxPow(b, 23)) << 24 | uint32_t(mulxPow(b, 245)) << 16 |
                        uint32_t(mulxPow(b, 48)) << 8 | mulxPow(b, 239);
        t.mulAlphaInv[c] = uint32_t(mulxPow(b, 16)) << 24 | uint32_t(mulxPow(b, 39)) << 16 |
                           uint32_t(mulxPow(b, 6)) << 8 | mulxPow(b, 64);
    }
    uint8_t sbox[256] = {};
    uint8_t p = 1, q = 1;
    do {
        p = uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
        q = uint8_t(q ^ (q << 1));
        q = uint8_t(q ^ (q << 2));
        q = uint8_t(q ^ (q << 4));
        if (q & 0x80)
            q = uint8_t(q ^ 0x09);
        sbox[p] = uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    sbox[0] = 0x63;
    for (int a = 0; a < 256; ++a) {
        uint32_t s = sbox[a];
        uint32_t s2 = ((s << 1) ^ ((s & 0x80) ? 0x1B : 0)) & 0xff;
        uint32_t s3 = s2 ^ s;
        uint32_t w = s2 | s << 8 | s << 16 | s3 << 24;
        for (int k = 0; k < 4; ++k)
            t.T[k][a] = k == 0 ? w : (w << (8 * k)) | (w >> (32 - 8 * k));
    }
    return t;
}

constexpr Snow2Tables kTables = makeTables();

inline uint32_t mulAlpha(uint32_t w) {
    return (w << 8) ^ kTables.mulAlpha[w >> 24];
}
inline uint32_t mulAlphaInv(uint32_t w) {
    return (w >> 8) ^ kTables.mulAlphaInv[w & 0xff];
}
inline uint32_t substitute(uint32_t w) {
    return kTables.T[0][w & 0xff] ^ kTables.T[1][(w >> 8) & 0xff] ^ kTables.T[2][(w >> 16) & 0xff] ^
           kTables.T[3][w >> 24];
}

inline uint32_t loadBE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One clock; in initialisation mode the FSM output is fed back into the register.
inline uint32_t clock(Snow2Context* ctx, bool init) {
    uint32_t* s = ctx->s;
    uint32_t pos = ctx->position;
    uint32_t s0 = s[pos], s2 = s[(pos + 2) & 15], s5 = s[(pos + 5) & 15];
    uint32_t s11 = s[(pos + 11) & 15], s15 = s[(pos + 15) & 15];
    uint32_t feedback = mulAlpha(s0) ^ s2 ^ mulAlphaInv(s11);
    if (init)
        feedback ^= (s15 + ctx->R1) ^ ctx->R2;
    uint32_t r1 = s5 + ctx->R2;
    ctx->R2 = substitute(ctx->R1);
    ctx->R1 = r1;
    s[pos] = feedback;
    ctx->position = pos = (pos + 1) & 15;
    return (feedback + ctx->R1) ^ ctx->R2 ^ s[pos];
}

inline void xorWord(uint8_t* out, const uint8_t* in, uint32_t z) {
    out[0] = uint8_t(in[0] ^ (z >> 24));
    out[1] = uint8_t(in[1] ^ (z >> 16));
    out[2] = uint8_t(in[2] ^ (z >> 8));
    out[3] = uint8_t(in[3] ^ z);
}

} // namespace

void snow2_init(Snow2Context* ctx, const uint8_t* key, uint32_t keyLength, const uint8_t iv[16]) {
    uint32_t k[8];
    uint32_t words = keyLength == 32 ? 8 : 4;
    for (uint32_t n = 0; n < words; ++n)
        k[n] = loadBE(key + 4 * n);
    uint32_t* s = ctx->s;
    if (words == 4) {
        for (int n = 0; n < 4; ++n) {
            s[15 - n] = k[n];
            s[11 - n] = ~k[n];
            s[7 - n] = k[n];
            s[3 - n] = ~k[n];
        }
    } else {
        for (int n = 0; n < 8; ++n) {
            s[15 - n] = k[n];
            s[7 - n] = ~k[n];
        }
    }
    s[15] ^= loadBE(iv + 12);
    s[12] ^= loadBE(iv + 8);
    s[10] ^= loadBE(iv + 4);
    s[9] ^= loadBE(iv);
    ctx->R1 = ctx->R2 = 0;
    ctx->position = 0;
    const uint16_t marker = 0x0102;
    uint8_t first;
    std::memcpy(&first, &marker, 1);
    ctx->bigEndianHost = first == 0x01 ? 1 : 0;
    for (int n = 0; n < 32; ++n)
        clock(ctx, true);
    ctx->keyed = 1;
    volatile uint32_t* wipe = k;
    for (int n = 0; n < 8; ++n)
        wipe[n] = 0;
}

uint32_t snow2_word(Snow2Context* ctx) {
    return clock(ctx, false);
}

void snow2_block(Snow2Context* ctx, uint32_t z[16]) {
    for (int n = 0; n < 16; ++n)
        z[n] = clock(ctx, false);
}

void snow2_crypt(Snow2Context* ctx, const uint8_t* in, size_t length, uint8_t* out) {
    uint32_t z[16];
    for (; length >= 64; length -= 64, in += 64, out += 64) {
        snow2_block(ctx, z);
        for (int n = 0; n < 16; ++n)
            xorWord(out + 4 * n, in + 4 * n, z[n]);
    }
    for (; length >= 4; length -= 4, in += 4, out += 4)
        xorWord(out, in, clock(ctx, false));
}
