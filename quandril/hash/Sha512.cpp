/*
 * Computes SHA-384 and SHA-512 with one 64-bit compression core. The two hashes differ only in the
 * initial state that their init loads and in how many state words their final asks for. Update and
 * final go through the qd_md templates, which learn block size, length field, byte order and
 * compression from Sha512Hash. Calls must run init, update as often as needed, then final. The
 * context does not record which hash it runs, so the caller must pair each init with its own
 * final.
 */
#include "quandril/hash/Sha512.h"

#include <cstring>

#include "quandril/hash/ByteOrder.h"
#include "quandril/hash/MerkleDamgard.h"

namespace {

// Indexed by the absolute round number 0 to 79, so the order of the entries matters as much as
// their values.
const uint64_t K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// Mixes the variable in the role of a; the other big sigma mixes the one in the role of e.
#define S512_BSIG0(x) (qd_rotr64(x, 28) ^ qd_rotr64(x, 34) ^ qd_rotr64(x, 39))
#define S512_BSIG1(x) (qd_rotr64(x, 14) ^ qd_rotr64(x, 18) ^ qd_rotr64(x, 41))
// The last term is a shift and not a rotation: the low 7 bits drop out and zeros come in at the
// top.
#define S512_SSIG0(x) (qd_rotr64(x, 1) ^ qd_rotr64(x, 8) ^ ((x) >> 7))
#define S512_SSIG1(x) (qd_rotr64(x, 19) ^ qd_rotr64(x, 61) ^ ((x) >> 6))
// Takes the bit of y where x is 1 and the bit of z where x is 0. With x=1, y=0, z=1 it gives 1 ^
// (1 & 1) = 0, which is y.
#define S512_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Gives the bit value that at least two of the three inputs share: x=1, y=0, z=1 gives 0 | (1 & 1)
// = 1.
#define S512_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

// Writes only d and h, which become the e and a of the next round; the other six keep their values
// and merely change roles. The old h must go into t1 before h is overwritten. The argument wi may
// appear only once in the body, because the schedule macros passed in assign to w.
#define S512_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                            \
    {                                                                                                        \
        uint64_t t1 = h + S512_BSIG1(e) + S512_CH(e, f, g) + K[i] + (wi);                                    \
        d += t1;                                                                                             \
        h = t1 + S512_BSIG0(a) + S512_MAJ(a, b, c);                                                          \
    }

// Stores the word and also yields it, so rounds 0 to 15 fill the ring that later rounds extend.
#define S512_LOAD(i) (w[i] = qd_load64be(p + 8 * (i)))
// Keeps the 80-word schedule in a ring of 16. Slot i & 15 still holds word i-16, which the +=
// includes; offsets 14, 9 and 1 reach words i-2, i-7 and i-15. For i = 16, w[0] gains terms from
// w[14], w[9] and w[1]. This holds only when each i is expanded once and in rising order.
#define S512_NEXT(i)                                                                                         \
    (w[(i)&15] += S512_SSIG1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S512_SSIG0(w[((i) + 1) & 15]))

// Rotates the argument names instead of moving values. After eight rounds the names are back in
// their first places, so the next group can start from a to h again. W is the name of the macro
// that supplies the schedule word.
#define S512_EIGHT(i, W)                                                                                     \
    S512_ROUND(a, b, c, d, e, f, g, h, (i), W((i)))                                                          \
    S512_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1))                                                  \
    S512_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2))                                                  \
    S512_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3))                                                  \
    S512_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4))                                                  \
    S512_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5))                                                  \
    S512_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6))                                                  \
    S512_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))

// Needs count * 128 readable bytes at p; a count of 0 leaves the state as it was.
void compress(uint64_t state[8], const uint8_t* p, size_t count) {
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint64_t w[16];
    // Each pass ends by adding the old state to the working variables and storing the sum in both,
    // so a to h equal state again when the next block starts.
    for (; count != 0; --count, p += 128) {
        // Rounds 0 to 15 consume the message block; the 64 after them run on words derived in the
        // ring.
        S512_EIGHT(0, S512_LOAD)
        S512_EIGHT(8, S512_LOAD)
        S512_EIGHT(16, S512_NEXT)
        S512_EIGHT(24, S512_NEXT)
        S512_EIGHT(32, S512_NEXT)
        S512_EIGHT(40, S512_NEXT)
        S512_EIGHT(48, S512_NEXT)
        S512_EIGHT(56, S512_NEXT)
        S512_EIGHT(64, S512_NEXT)
        S512_EIGHT(72, S512_NEXT)
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

// The buffer bytes need no clearing, since buffered = 0 marks them as unused.
void start(Sha512Context* ctx, const uint64_t iv[8]) {
    std::memcpy(ctx->state, iv, 8 * sizeof(uint64_t));
    ctx->byteCount = 0;
    ctx->buffered = 0;
}

// The description of this hash that the qd_md templates take as their type argument.
struct Sha512Hash {
    using Context = Sha512Context;
    using Count = qd_md::ByteCount;
    static constexpr size_t kBlock = QD_SHA512_BLOCK_LENGTH;
    // SHA-512 ends its padding with a 128-bit message length, twice the field of SHA-256. In a
    // 128-byte block that leaves 112 bytes for message and the 0x80 marker.
    static constexpr size_t kLengthField = 16;
    static constexpr qd_md::Order kOrder = qd_md::Order::big;
    // The leading :: is needed: a plain compress would find this member first and not the function
    // on the bare state.
    static void compress(Sha512Context* ctx, const uint8_t* blocks, size_t count) {
        ::compress(ctx->state, blocks, count);
    }
};

} // namespace

// The separate initial state keeps a SHA-384 digest from being just the first 48 bytes of the
// SHA-512 digest.
void sha384_init(Sha512Context* ctx) {
    static const uint64_t iv[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                   0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                   0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
    start(ctx, iv);
}

void sha512_init(Sha512Context* ctx) {
    static const uint64_t iv[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                   0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                   0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
    start(ctx, iv);
}

// Changes the state only. Blocks passed here are not added to byteCount, which a caller mixing
// this with update has to allow for.
void sha512_transform(Sha512Context* ctx, const uint8_t* blocks, size_t count) {
    compress(ctx->state, blocks, count);
}

void sha512_update(Sha512Context* ctx, const uint8_t* data, size_t length) {
    qd_md::update<Sha512Hash>(ctx, data, length);
}

// Between init and final the two hashes do the same work, so one update serves both.
void sha384_update(Sha512Context* ctx, const uint8_t* data, size_t length) {
    sha512_update(ctx, data, length);
}

// Six words of 8 bytes make the 48-byte digest; the last two state words are left out.
void sha384_final(Sha512Context* ctx, uint8_t digest[48]) {
    qd_md::finish<Sha512Hash>(ctx, digest, 6);
}

void sha512_final(Sha512Context* ctx, uint8_t digest[64]) {
    qd_md::finish<Sha512Hash>(ctx, digest, 8);
}
