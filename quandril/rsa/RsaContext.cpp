#include "quandril/rsa/RsaContext.h"

#include "quandril/container/QuandrilContainer.h"
#include "quandril/container/SecretWipe.h"

namespace {

constexpr size_t headerBytes() {
    return (sizeof(RsaContext) + alignof(BigNum) - 1) / alignof(BigNum) * alignof(BigNum);
}

size_t contextBytes(uint32_t k) {
    return headerBytes() + 3 * BigNum_blockSize(RsaContext_wordsFor(k));
}

} // namespace

RsaContext* RsaContext_new(uint32_t k) {
    const size_t bytes = contextBytes(k);
    RsaContext* ctx = static_cast<RsaContext*>(QDMalloc(uint32_t(bytes)));
    if (ctx == nullptr)
        return nullptr;
    const uint32_t words = RsaContext_wordsFor(k);
    uint8_t* storage = reinterpret_cast<uint8_t*>(ctx) + headerBytes();
    ctx->n = BigNum_init(storage, words);
    ctx->e = BigNum_init(storage + BigNum_blockSize(words), words);
    ctx->d = BigNum_init(storage + 2 * BigNum_blockSize(words), words);
    ctx->k = k;
    ctx->paddingId = 0;
    return ctx;
}

void RsaContext_free(RsaContext* ctx) {
    if (ctx == nullptr)
        return;
    qd_wipeSecret(ctx, contextBytes(ctx->k));
    QDFree(ctx);
}
