// The Merkle-Damgard message buffering and length padding that MD5, SHA-1 and SHA-2 share.
//
// A hash describes itself to the core as a struct H with
//   Context                 its context type, with a `buffer` of at least kBlock bytes;
//   Count                   where that context keeps the message length (BitCount, ByteCount);
//   kBlock, kLengthField    the block and length-field sizes in bytes;
//   kOrder                  the byte order of its length field and digest words;
//   compress(ctx, p, n)     its compression function over n consecutive blocks at p.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quandril/hash/ByteOrder.h"

namespace qd_md {

enum class Order { little, big };

template <Order order>
inline void storeWord(uint8_t* p, uint32_t v) {
    if constexpr (order == Order::big)
        qd_store32be(p, v);
    else
        qd_store32le(p, v);
}
template <Order order>
inline void storeWord(uint8_t* p, uint64_t v) {
    static_assert(order == Order::big, "64-bit words are stored big-endian");
    qd_store64be(p, v);
}

// uint32_t count[2]: the message length in bits, low word first.
struct BitCount {
    template <class Ctx>
    static size_t buffered(const Ctx& c, size_t block) {
        return (c.count[0] >> 3) & (block - 1);
    }
    template <class Ctx>
    static void absorb(Ctx& c, size_t length, size_t) {
        uint64_t bits = (uint64_t(c.count[1]) << 32 | c.count[0]) + uint64_t(length) * 8;
        c.count[0] = uint32_t(bits);
        c.count[1] = uint32_t(bits >> 32);
    }
    template <class Ctx>
    static uint64_t bytes(const Ctx& c) {
        return (uint64_t(c.count[1]) << 32 | c.count[0]) >> 3;
    }
};

// uint64_t byteCount: the bytes of the blocks already compressed (64 bits, so it never wraps);
// uint32_t buffered: the bytes waiting in the buffer.
struct ByteCount {
    template <class Ctx>
    static size_t buffered(const Ctx& c, size_t) {
        return c.buffered;
    }
    template <class Ctx>
    static void absorb(Ctx& c, size_t length, size_t rest) {
        // In 64 bits: buffered + length wraps a 32-bit size_t.
        c.byteCount += uint64_t(c.buffered) + length - rest;
        c.buffered = uint32_t(rest);
    }
    template <class Ctx>
    static uint64_t bytes(const Ctx& c) {
        return c.byteCount + c.buffered;
    }
};

template <class H>
void update(typename H::Context* ctx, const uint8_t* data, size_t length) {
    if (length == 0)
        return;
    constexpr size_t B = H::kBlock;
    const size_t used = H::Count::buffered(*ctx, B);
    H::Count::absorb(*ctx, length, (used + length % B) % B);
    if (used != 0) {
        const size_t free = B - used;
        if (length < free) {
            std::memcpy(ctx->buffer + used, data, length);
            return;
        }
        std::memcpy(ctx->buffer + used, data, free);
        H::compress(ctx, ctx->buffer, 1);
        data += free;
        length -= free;
    }
    const size_t blocks = length / B;
    if (blocks != 0)
        H::compress(ctx, data, blocks);
    std::memcpy(ctx->buffer, data + blocks * B, length % B);
}

// Pads the message, compresses its last block or two and writes the first `words` state words
// as the digest. The context keeps its message length.
template <class H>
void finish(typename H::Context* ctx, uint8_t* digest, size_t words) {
    constexpr size_t B = H::kBlock;
    constexpr size_t L = H::kLengthField;
    constexpr bool big = H::kOrder == Order::big;
    static_assert(L == 8 || (big && L == 16), "a 64-bit length field, or SHA-512's 128-bit one");
    const size_t used = H::Count::buffered(*ctx, B);
    uint8_t* block = ctx->buffer;
    block[used] = 0x80;
    std::memset(block + used + 1, 0, B - used - 1);
    if (used >= B - L) { // no room left for the length field: it goes into a block of its own
        H::compress(ctx, block, 1);
        std::memset(block, 0, B - L);
    }
    // The length in bits; the 128-bit field takes the three bits that leave the low word.
    const uint64_t bytes = H::Count::bytes(*ctx);
    uint8_t* field = block + B - L;
    if constexpr (big) {
        if constexpr (L == 16)
            qd_store64be(field, bytes >> 61);
        qd_store64be(field + L - 8, bytes << 3);
    } else {
        qd_store32le(field, uint32_t(bytes << 3));
        qd_store32le(field + 4, uint32_t(bytes >> 29));
    }
    H::compress(ctx, block, 1);
    for (size_t i = 0; i < words; ++i)
        storeWord<H::kOrder>(digest + i * sizeof ctx->state[0], ctx->state[i]);
}

} // namespace qd_md
