/*
 * Computes HMAC over five hashes through one path, with a table of function pointers chosen by
 * algorithm id. Init turns the key into one hash block and starts the inner hash with that block
 * XOR 0x36; update feeds the inner hash; final XORs the block with 0x5c and runs the outer hash
 * over it and the inner digest. The context owns the inner hash and key block on the heap until
 * final or release frees them. Non-null pointers to both mark it as ready for update and final.
 */
#include "quandril/mac/Hmac.h"

#include <cstring>

#include "quandril/container/SecretWipe.h"

namespace {

struct HashKind {
    uint32_t blockLength;
    uint32_t digestLength;
    uint32_t contextSize;
    void (*init)(void*);
    void (*update)(void*, const uint8_t*, size_t);
    void (*final)(void*, uint8_t*);
};

// Each lambda casts the void pointer back to its real context type. Lambdas without captures
// convert to plain function pointers, so the hash functions are never called through a mismatched
// pointer type.
template <class Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, size_t),
          void (*Final)(Ctx*, uint8_t*)>
HashKind kindOf(uint32_t block, uint32_t digest) {
    return {block,
            digest,
            sizeof(Ctx),
            [](void* c) { Init(static_cast<Ctx*>(c)); },
            [](void* c, const uint8_t* d, size_t n) { Update(static_cast<Ctx*>(c), d, n); },
            [](void* c, uint8_t* out) { Final(static_cast<Ctx*>(c), out); }};
}

const HashKind* kindFor(uint32_t id) {
    // The rows must follow the id order, because the row is id minus the first HMAC id: 1034 picks
    // row 2.
    static const HashKind kinds[5] = {
        kindOf<Md5Context, md5_init, md5_update, md5_final>(64, 16),
        kindOf<Sha1Context, sha1_init, sha1_update, sha1_final>(64, 20),
        kindOf<Sha256Context, sha256_init, sha256_update, sha256_final>(64, 32),
        kindOf<Sha512Context, sha384_init, sha384_update, sha384_final>(128, 48),
        kindOf<Sha512Context, sha512_init, sha512_update, sha512_final>(128, 64),
    };
    if (id < QD_ALG_HMAC_MD5 || id > QD_ALG_HMAC_SHA512)
        return nullptr;
    return &kinds[id - QD_ALG_HMAC_MD5];
}

// The pointer field that holds the inner hash of the id.
void** innerSlot(HmacContext* ctx, uint32_t id) {
    // Callers pass only ids that kindFor has accepted, as they dereference the result unchecked.
    switch (id) {
    case QD_ALG_HMAC_MD5:
        return reinterpret_cast<void**>(&ctx->md5);
    case QD_ALG_HMAC_SHA1:
        return reinterpret_cast<void**>(&ctx->sha1);
    case QD_ALG_HMAC_SHA256:
        return reinterpret_cast<void**>(&ctx->sha256);
    case QD_ALG_HMAC_SHA384:
        return reinterpret_cast<void**>(&ctx->sha384);
    case QD_ALG_HMAC_SHA512:
        return reinterpret_cast<void**>(&ctx->sha512);
    default:
        return nullptr;
    }
}

// The size must be that of the whole block, or the tail would be freed unwiped. Null is ignored
// because release passes each slot, used or not.
void freeSecret(void* p, size_t n) {
    if (p == nullptr)
        return;
    qd_wipeSecret(p, n);
    QDFree(p);
}

// The inner hash of an initialised context, null when init has not run or final has.
void* innerOf(HmacContext* ctx, const HashKind** kind) {
    *kind = kindFor(ctx->algorithmId);
    // Final leaves algorithmId set, so the id alone does not show that the context is live.
    if (*kind == nullptr || ctx->keyBlock == nullptr)
        return nullptr;
    return *innerSlot(ctx, ctx->algorithmId);
}

} // namespace

// Init calls this first, so a new context must be zero-filled before its first init, or stray
// pointers would be freed. The closing memset makes a repeated release do nothing more than clear
// again.
void hmac_release(HmacContext* ctx) {
    freeSecret(ctx->md5, sizeof(Md5Context));
    freeSecret(ctx->sha1, sizeof(Sha1Context));
    freeSecret(ctx->sha256, sizeof(Sha256Context));
    freeSecret(ctx->sha384, sizeof(Sha512Context));
    freeSecret(ctx->sha512, sizeof(Sha512Context));
    // The block length lives in the context, so this has to come before the memset.
    freeSecret(ctx->keyBlock, ctx->blockLength);
    std::memset(ctx, 0, sizeof *ctx);
}

// The context is filled in only after the allocations succeed; a failed init leaves it released.
int hmac_init(HmacContext* ctx, QuandrilAlgorithmId id, const uint8_t* key, uint32_t keyLength) {
    // A second init without a final would otherwise leak the first one's blocks.
    hmac_release(ctx);
    const HashKind* kind = kindFor(id);
    if (kind == nullptr)
        return QD_ERR_INVALID_ARGUMENT;
    uint32_t B = kind->blockLength;

    uint8_t* work = static_cast<uint8_t*>(QDMalloc(B));
    // No line here clears the bytes behind a short key, so the zero padding of K0 rests on
    // QDMalloc returning zeroed memory.
    uint8_t* keyBlock = static_cast<uint8_t*>(QDMalloc(B));
    void* inner = QDMalloc(kind->contextSize);
    if (work == nullptr || keyBlock == nullptr || inner == nullptr) {
        QDFree(work);
        QDFree(keyBlock);
        QDFree(inner);
        return QD_ERR_NO_MEMORY;
    }

    // With SHA-256, a 100-byte key becomes its 32-byte digest and 32 zeros, while a key of exactly
    // 64 bytes is used unchanged.
    if (keyLength > B) {
        // The long key's digest goes into the key block; the rest of the block stays zero.
        kind->init(inner);
        kind->update(inner, key, keyLength);
        kind->final(inner, keyBlock);
    } else if (keyLength != 0) {
        std::memcpy(keyBlock, key, keyLength);
    }
    for (uint32_t i = 0; i < B; ++i)
        work[i] = uint8_t(keyBlock[i] ^ 0x36);
    // Needed again after a long key, whose digest was computed in this same context.
    kind->init(inner);
    kind->update(inner, work, B);
    // The padded block reveals the key to whoever knows the constant, so it is wiped like the key.
    freeSecret(work, B);

    ctx->algorithmId = id;
    ctx->blockLength = B;
    ctx->keyBlock = keyBlock;
    *innerSlot(ctx, id) = inner;
    return QD_OK;
}

int hmac_update(HmacContext* ctx, const uint8_t* data, uint32_t length) {
    const HashKind* kind;
    void* inner = innerOf(ctx, &kind);
    if (inner == nullptr)
        return QD_ERR_INVALID_ARGUMENT;
    kind->update(inner, data, length);
    return QD_OK;
}

int hmac_final(HmacContext* ctx, uint8_t* tag, uint32_t* tagLength) {
    const HashKind* kind;
    void* inner = innerOf(ctx, &kind);
    if (inner == nullptr)
        return QD_ERR_INVALID_ARGUMENT;
    uint32_t B = ctx->blockLength, L = kind->digestLength;
    // The key block is changed in place, which is why the context cannot go on after this.
    for (uint32_t i = 0; i < B; ++i)
        ctx->keyBlock[i] ^= 0x5c;

    // Has room for the longest digest, SHA-512; shorter ones fill only the first L bytes.
    uint8_t innerDigest[64];
    kind->final(inner, innerDigest);
    freeSecret(inner, kind->contextSize);
    *innerSlot(ctx, ctx->algorithmId) = nullptr;

    // The outer hash runs on the stack: the final allocates nothing and so cannot fail.
    alignas(8) uint8_t outer[sizeof(Sha512Context)];
    kind->init(outer);
    kind->update(outer, ctx->keyBlock, B);
    kind->update(outer, innerDigest, L);
    kind->final(outer, tag);
    qd_wipeSecret(outer, sizeof outer);
    qd_wipeSecret(innerDigest, sizeof innerDigest);

    if (tagLength != nullptr)
        *tagLength = L;
    freeSecret(ctx->keyBlock, B);
    // Makes innerOf return null, so update and final are refused until the next init.
    ctx->keyBlock = nullptr;
    return QD_OK;
}
