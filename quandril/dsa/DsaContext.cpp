#include "quandril/dsa/DsaContext.h"

#include "quandril/container/QuandrilContainer.h"
#include "quandril/container/SecretWipe.h"

namespace {

constexpr size_t headerBytes() {
    return (sizeof(DsaContext) + alignof(BigNum) - 1) / alignof(BigNum) * alignof(BigNum);
}

constexpr size_t contextBytes() {
    return headerBytes() + 5 * BigNum_blockSize(QD_DSA_WORDS);
}

} // namespace

DsaContext* DsaContext_new() {
    DsaContext* ctx = static_cast<DsaContext*>(QDMalloc(uint32_t(contextBytes())));
    if (ctx == nullptr)
        return nullptr;
    uint8_t* storage = reinterpret_cast<uint8_t*>(ctx) + headerBytes();
    BigNum** numbers[] = {&ctx->p, &ctx->q, &ctx->g, &ctx->y, &ctx->x};
    for (BigNum** n : numbers) {
        *n = BigNum_init(storage, QD_DSA_WORDS);
        storage += BigNum_blockSize(QD_DSA_WORDS);
    }
    return ctx;
}

void DsaContext_free(DsaContext* ctx) {
    if (ctx == nullptr)
        return;
    qd_wipeSecret(ctx, contextBytes());
    QDFree(ctx);
}
