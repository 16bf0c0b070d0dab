#include "quandril/hash/Sha1.h"

#include <cstring>

#include "quandril/hash/ByteOrder.h"
#include "quandril/hash/MerkleDamgard.h"

namespace {

#define SHA1_W(i)                                                                                            \
    (w[(i)&15] = qd_rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))

#define SHA1_F0(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F2(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

#define SHA1_R0(a, b, c, d, e, i)                                                                            \
    e += SHA1_F0(b, c, d) + w[i] + 0x5a827999u + qd_rotl32(a, 5);                                            \
    b = qd_rotl32(b, 30);
#define SHA1_R1(a, b, c, d, e, i)                                                                            \
    e += SHA1_F0(b, c, d) + SHA1_W(i) + 0x5a827999u + qd_rotl32(a, 5);                                       \
    b = qd_rotl32(b, 30);
#define SHA1_R2(a, b, c, d, e, i)                                                                            \
    e += SHA1_F1(b, c, d) + SHA1_W(i) + 0x6ed9eba1u + qd_rotl32(a, 5);                                       \
    b = qd_rotl32(b, 30);
#define SHA1_R3(a, b, c, d, e, i)                                                                            \
    e += SHA1_F2(b, c, d) + SHA1_W(i) + 0x8f1bbcdcu + qd_rotl32(a, 5);                                       \
    b = qd_rotl32(b, 30);
#define SHA1_R4(a, b, c, d, e, i)                                                                            \
    e += SHA1_F1(b, c, d) + SHA1_W(i) + 0xca62c1d6u + qd_rotl32(a, 5);                                       \
    b = qd_rotl32(b, 30);

#define SHA1_FIVE(R, i)                                                                                      \
    R(a, b, c, d, e, (i))                                                                                    \
    R(e, a, b, c, d, (i) + 1)                                                                                \
    R(d, e, a, b, c, (i) + 2)                                                                                \
    R(c, d, e, a, b, (i) + 3)                                                                                \
    R(b, c, d, e, a, (i) + 4)

} // namespace

void sha1_init(Sha1Context* ctx) {
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xc3d2e1f0;
    ctx->count[0] = ctx->count[1] = 0;
    const char marker[2] = {'#', 'S'};
    uint16_t word;
    std::memcpy(&word, marker, 2);
    ctx->bigEndianHost = (word >> 8) == '#' ? 1 : 0;
}

// Message words are loaded big-endian straight from the block, so the host's byte order
// never needs a separate swap pass.
void sha1_transform(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = qd_load32be(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    SHA1_FIVE(SHA1_R0, 0)
    SHA1_FIVE(SHA1_R0, 5)
    SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(a, b, c, d, e, 15)
    SHA1_R1(e, a, b, c, d, 16)
    SHA1_R1(d, e, a, b, c, 17)
    SHA1_R1(c, d, e, a, b, 18)
    SHA1_R1(b, c, d, e, a, 19)
    SHA1_FIVE(SHA1_R2, 20)
    SHA1_FIVE(SHA1_R2, 25)
    SHA1_FIVE(SHA1_R2, 30)
    SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40)
    SHA1_FIVE(SHA1_R3, 45)
    SHA1_FIVE(SHA1_R3, 50)
    SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60)
    SHA1_FIVE(SHA1_R4, 65)
    SHA1_FIVE(SHA1_R4, 70)
    SHA1_FIVE(SHA1_R4, 75)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

namespace {

struct Sha1Hash {
    using Context = Sha1Context;
    using Count = qd_md::BitCount;
    static constexpr size_t kBlock = QD_SHA1_BLOCK_LENGTH;
    static constexpr size_t kLengthField = 8;
    static constexpr qd_md::Order kOrder = qd_md::Order::big;
    static void compress(Sha1Context* ctx, const uint8_t* blocks, size_t count) {
        for (; count != 0; --count, blocks += QD_SHA1_BLOCK_LENGTH)
            sha1_transform(ctx->state, blocks);
    }
};

} // namespace

void sha1_update(Sha1Context* ctx, const uint8_t* data, size_t length) {
    qd_md::update<Sha1Hash>(ctx, data, length);
}

void sha1_final(Sha1Context* ctx, uint8_t digest[20]) {
    qd_md::finish<Sha1Hash>(ctx, digest, 5);
    std::memset(ctx, 0, sizeof *ctx);
}
