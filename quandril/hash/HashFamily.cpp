// The hash containers (ids 1021-1025): the four hash slots over the plain digest functions.

#include "quandril/container/QuandrilFamily.h"
#include "quandril/hash/Md5.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/hash/Sha1.h"
#include "quandril/hash/Sha256.h"
#include "quandril/hash/Sha512.h"

namespace {

template <class Ctx>
Ctx* contextOf(QC* c) {
    if (c == nullptr || c->contextBox == nullptr || *c->contextBox == nullptr)
        return nullptr;
    return static_cast<Ctx*>(*c->contextBox);
}

template <class Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, size_t),
          void (*Final)(Ctx*, uint8_t*)>
struct HashSlots {
    static int init(QC* c) {
        Ctx* ctx = contextOf<Ctx>(c);
        if (ctx == nullptr)
            return QD_ERR_NULL_ARGUMENT;
        Init(ctx);
        return QD_OK;
    }
    static int update(QC* c, QIn data, uint32_t length) {
        Ctx* ctx = contextOf<Ctx>(c);
        if (ctx == nullptr || (data == nullptr && length != 0))
            return QD_ERR_NULL_ARGUMENT;
        Update(ctx, data, length);
        return QD_OK;
    }
    static int final(QC* c, QOut digest) {
        Ctx* ctx = contextOf<Ctx>(c);
        if (ctx == nullptr || digest == nullptr)
            return QD_ERR_NULL_ARGUMENT;
        Final(ctx, digest);
        return QD_OK;
    }
    static int digest(QC* c, QIn data, uint32_t length, QOut out) {
        Ctx* ctx = contextOf<Ctx>(c);
        if (ctx == nullptr || (data == nullptr && length != 0) || out == nullptr)
            return QD_ERR_NULL_ARGUMENT;
        Init(ctx);
        Update(ctx, data, length);
        Final(ctx, out);
        return QD_OK;
    }
    static void fill(QuandrilContainer* c) {
        c->HASH_init = init;
        c->HASH_update = update;
        c->HASH_final = final;
        c->HASH_digest = digest;
    }
};

using Md5Slots = HashSlots<Md5Context, md5_init, md5_update, md5_final>;
using Sha1Slots = HashSlots<Sha1Context, sha1_init, sha1_update, sha1_final>;
using Sha256Slots = HashSlots<Sha256Context, sha256_init, sha256_update, sha256_final>;
using Sha384Slots = HashSlots<Sha512Context, sha384_init, sha384_update, sha384_final>;
using Sha512Slots = HashSlots<Sha512Context, sha512_init, sha512_update, sha512_final>;

uint32_t contextSize(QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_MD5:
        return sizeof(Md5Context);
    case QD_ALG_SHA1:
        return sizeof(Sha1Context);
    case QD_ALG_SHA256:
        return sizeof(Sha256Context);
    case QD_ALG_SHA384:
    case QD_ALG_SHA512:
        return sizeof(Sha512Context);
    default:
        return 0;
    }
}

void* makeContext(QuandrilAlgorithmId id) {
    uint32_t size = contextSize(id);
    return size ? QDMalloc(size) : nullptr;
}

void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_MD5:
        Md5Slots::fill(c);
        break;
    case QD_ALG_SHA1:
        Sha1Slots::fill(c);
        break;
    case QD_ALG_SHA256:
        Sha256Slots::fill(c);
        break;
    case QD_ALG_SHA384:
        Sha384Slots::fill(c);
        break;
    case QD_ALG_SHA512:
        Sha512Slots::fill(c);
        break;
    default:
        break;
    }
}

void releaseContext(QuandrilAlgorithmId id, void* context) {
    if (context == nullptr)
        return;
    qd_wipeSecret(context, contextSize(id));
    QDFree(context);
}

} // namespace

const QuandrilFamily qd_family_hash = {makeContext, fillSlots, releaseContext};
