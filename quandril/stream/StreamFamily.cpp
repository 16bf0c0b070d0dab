// The stream-cipher containers (ids 1045 RC4, 1046 SNOW 2.0): CIPHER_init and CIPHER_update.

#include "quandril/container/QuandrilFamily.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/stream/Rc4.h"
#include "quandril/stream/Snow2.h"

namespace {

template <class Ctx>
Ctx* contextOf(QC* c) {
    if (c == nullptr || c->contextBox == nullptr || *c->contextBox == nullptr)
        return nullptr;
    return static_cast<Ctx*>(*c->contextBox);
}

// An empty key would leave the key schedule dividing by zero; no caller means to pass one.
int rc4Init(QC* c, uint32_t, uint32_t, QIn key, uint32_t keyLength, QIn) {
    Rc4Context* ctx = contextOf<Rc4Context>(c);
    if (ctx == nullptr || key == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (keyLength == 0 || keyLength > 32)
        return QD_ERR_INVALID_ARGUMENT;
    rc4_setKey(ctx, key, keyLength);
    return QD_OK;
}

int rc4Update(QC* c, QIn in, uint32_t length, QOut out, QLen outLength) {
    Rc4Context* ctx = contextOf<Rc4Context>(c);
    if (ctx == nullptr || in == nullptr || out == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    // Init refuses an empty key, so a length of 0 means no init ran: out would be the plaintext.
    if (ctx->keyLength == 0)
        return QD_ERR_INVALID_ARGUMENT;
    rc4_crypt(ctx, in, length, out);
    if (outLength != nullptr)
        *outLength = length;
    return QD_OK;
}

int snow2Init(QC* c, uint32_t, uint32_t, QIn key, uint32_t keyLength, QIn iv) {
    Snow2Context* ctx = contextOf<Snow2Context>(c);
    if (ctx == nullptr || key == nullptr || iv == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (keyLength != 16 && keyLength != 32)
        return QD_ERR_INVALID_ARGUMENT;
    snow2_init(ctx, key, keyLength, iv);
    return QD_OK;
}

int snow2Update(QC* c, QIn in, uint32_t length, QOut out, QLen outLength) {
    Snow2Context* ctx = contextOf<Snow2Context>(c);
    if (ctx == nullptr || in == nullptr || out == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (!ctx->keyed || length % 4 != 0)
        return QD_ERR_INVALID_ARGUMENT;
    snow2_crypt(ctx, in, length, out);
    if (outLength != nullptr)
        *outLength = length;
    return QD_OK;
}

uint32_t contextSize(QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_RC4:
        return sizeof(Rc4Context);
    case QD_ALG_SNOW2:
        return sizeof(Snow2Context);
    default:
        return 0;
    }
}

void* makeContext(QuandrilAlgorithmId id) {
    uint32_t size = contextSize(id);
    return size ? QDMalloc(size) : nullptr;
}

void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId id) {
    if (id == QD_ALG_RC4) {
        c->CIPHER_init = rc4Init;
        c->CIPHER_update = rc4Update;
    } else if (id == QD_ALG_SNOW2) {
        c->CIPHER_init = snow2Init;
        c->CIPHER_update = snow2Update;
    }
}

// The key copy and the key-derived state are secrets.
void releaseContext(QuandrilAlgorithmId id, void* context) {
    if (context == nullptr)
        return;
    qd_wipeSecret(context, contextSize(id));
    QDFree(context);
}

} // namespace

const QuandrilFamily qd_family_stream = {makeContext, fillSlots, releaseContext};
