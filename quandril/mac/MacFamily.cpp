// The MAC containers: AES-128 CMAC (id 1031) and HMAC over the five hashes (ids 1032-1036).

#include "quandril/container/QuandrilFamily.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/mac/Cmac.h"
#include "quandril/mac/Hmac.h"

namespace {

// The container reaches its context through a pointer to a pointer. A null at each of the three
// levels gives null, which the callers report as QD_ERR_NULL_ARGUMENT.
template <class Ctx>
Ctx* contextOf(QC* c) {
    if (c == nullptr || c->contextBox == nullptr || *c->contextBox == nullptr)
        return nullptr;
    return static_cast<Ctx*>(*c->contextBox);
}

// One function serves the five HMAC ids, since the container's own id picks the hash. A null key
// is refused even with length 0.
int hmacInit(QC* c, QIn key, uint32_t keyLength) {
    HmacContext* ctx = contextOf<HmacContext>(c);
    if (ctx == nullptr || key == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    return hmac_init(ctx, c->algorithmId, key, keyLength);
}

// An empty piece succeeds before the context is looked at, so data may be null when length is 0.
int hmacUpdate(QC* c, QIn data, uint32_t length) {
    if (length == 0)
        return QD_OK;
    HmacContext* ctx = contextOf<HmacContext>(c);
    if (ctx == nullptr || data == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    return hmac_update(ctx, data, length);
}

int hmacFinal(QC* c, QOut tag, QLen tagLength) {
    HmacContext* ctx = contextOf<HmacContext>(c);
    if (ctx == nullptr || tag == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    return hmac_final(ctx, tag, tagLength);
}

int hmacCompute(QC* c, QIn key, uint32_t keyLength, QIn data, uint32_t length, QOut tag, QLen tagLength) {
    // Checked before init, so no key block is built for a call that could not deliver its tag.
    if (tag == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    int rc = hmacInit(c, key, keyLength);
    if (rc == QD_OK)
        rc = hmacUpdate(c, data, length);
    if (rc == QD_OK)
        rc = hmacFinal(c, tag, tagLength);
    // A failed step must not leave the key block behind until destroy.
    if (rc != QD_OK) {
        // Looks the context up again because a missing one may be the very reason for the failure.
        // After a success there is nothing to release: final has freed the blocks.
        if (HmacContext* ctx = contextOf<HmacContext>(c))
            hmac_release(ctx);
    }
    return rc;
}

int cmacInit(QC* c, QIn key, uint32_t keyLength) {
    CmacContext* ctx = contextOf<CmacContext>(c);
    if (ctx == nullptr || key == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    return cmac_init(ctx, key, keyLength);
}

int cmacUpdate(QC* c, QIn data, uint32_t length) {
    if (length == 0)
        return QD_OK;
    CmacContext* ctx = contextOf<CmacContext>(c);
    if (ctx == nullptr || data == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    return cmac_update(ctx, data, length);
}

int cmacFinal(QC* c, QOut tag, QLen tagLength) {
    CmacContext* ctx = contextOf<CmacContext>(c);
    if (ctx == nullptr || tag == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const int rc = cmac_final(ctx, tag);
    if (rc != QD_OK)
        return rc;
    // The length is reported only once the tag has been written.
    if (tagLength != nullptr)
        *tagLength = 16;
    return QD_OK;
}

// Runs the three steps on one message, and the first failing step ends the chain with its code. An
// empty message may come with null data: the update returns QD_OK and the final pads the empty
// block.
int cmacCompute(QC* c, QIn key, uint32_t keyLength, QIn data, uint32_t length, QOut tag, QLen tagLength) {
    if (tag == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    int rc = cmacInit(c, key, keyLength);
    if (rc == QD_OK)
        rc = cmacUpdate(c, data, length);
    if (rc == QD_OK)
        rc = cmacFinal(c, tag, tagLength);
    return rc;
}

// Null means either an id outside this family or a failed allocation. An HMAC context must come
// zero-filled, because hmac_init starts by releasing whatever pointers it finds.
void* makeContext(QuandrilAlgorithmId id) {
    if (id == QD_ALG_CMAC_AES128)
        return QDMalloc(sizeof(CmacContext));
    // The range test works because the HMAC ids are consecutive.
    if (id >= QD_ALG_HMAC_MD5 && id <= QD_ALG_HMAC_SHA512)
        return QDMalloc(sizeof(HmacContext));
    return nullptr;
}

// The id tests must match those of makeContext: the functions installed here cast the context to
// the type allocated there. For other ids the slots are left untouched.
void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId id) {
    if (id == QD_ALG_CMAC_AES128) {
        c->MAC_init = cmacInit;
        c->MAC_update = cmacUpdate;
        c->MAC_final = cmacFinal;
        c->MAC_compute = cmacCompute;
    } else if (id >= QD_ALG_HMAC_MD5 && id <= QD_ALG_HMAC_SHA512) {
        c->MAC_init = hmacInit;
        c->MAC_update = hmacUpdate;
        c->MAC_final = hmacFinal;
        c->MAC_compute = hmacCompute;
    }
}

// The CMAC round keys and subkeys, and every block an HMAC still holds, are wiped first.
void releaseContext(QuandrilAlgorithmId id, void* context) {
    if (context == nullptr)
        return;
    // Each id other than CMAC is taken to be an HMAC, which holds because makeContext creates
    // nothing else.
    if (id == QD_ALG_CMAC_AES128) {
        // This context holds its keys inline and has no pointers, so one wipe covers it.
        qd_wipeSecret(context, sizeof(CmacContext));
    } else {
        // Must run before the wipe, which would erase the pointers to the key block and the inner
        // hash and leak them.
        hmac_release(static_cast<HmacContext*>(context));
        qd_wipeSecret(context, sizeof(HmacContext));
    }
    QDFree(context);
}

} // namespace

// The way into this code from outside: the functions above have internal linkage and are reached
// through these three hooks or the slots that fillSlots sets.
const QuandrilFamily qd_family_mac = {makeContext, fillSlots, releaseContext};
