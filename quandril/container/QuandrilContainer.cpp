#include "quandril/container/QuandrilContainer.h"

#include "platform/crt/Heap.h"
#include "platform/crt/Stdout.h"
#include "quandril/container/QuandrilFamily.h"

#include <cstring>

namespace {

// The family of every id that has a container; null for the ids without one.
const QuandrilFamily* familyOf(QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_RANDOM:
        return &qd_family_random;
    case QD_ALG_MD5:
    case QD_ALG_SHA1:
    case QD_ALG_SHA256:
    case QD_ALG_SHA384:
    case QD_ALG_SHA512:
        return &qd_family_hash;
    case QD_ALG_CMAC_AES128:
    case QD_ALG_HMAC_MD5:
    case QD_ALG_HMAC_SHA1:
    case QD_ALG_HMAC_SHA256:
    case QD_ALG_HMAC_SHA384:
    case QD_ALG_HMAC_SHA512:
        return &qd_family_mac;
    case QD_ALG_AES128:
    case QD_ALG_DES:
    case QD_ALG_TDES:
    case QD_ALG_AES192:
    case QD_ALG_AES256:
        return &qd_family_block;
    case QD_ALG_RC4:
    case QD_ALG_SNOW2:
        return &qd_family_stream;
    case QD_ALG_RSA:
    case QD_ALG_RSA1024:
    case QD_ALG_RSA2048:
    case QD_ALG_RSA3072:
    case QD_ALG_RSA512:
        return &qd_family_rsa;
    case QD_ALG_DSA:
        return &qd_family_dsa;
    case QD_ALG_ECDSA:
    case QD_ALG_ECDH:
        return &qd_family_ec;
    default:
        return nullptr;
    }
}

} // namespace

void* QDMalloc(uint32_t size) {
    void* block = qd_malloc(size);
    if (block != nullptr) {
        memset(block, 0, size);
    }
    return block;
}

void QDFree(void* block) {
    qd_free(block);
}

QuandrilContainer* create_QuandrilContainer(QuandrilAlgorithmId id) {
    QuandrilContainer* c = static_cast<QuandrilContainer*>(QDMalloc(sizeof(QuandrilContainer)));
    if (c == nullptr) {
        qd_printf("[Trisk] create_QuandrilContainer : QDMalloc(crt) fail.\n");
        return nullptr;
    }
    c->contextBox = static_cast<void**>(QDMalloc(sizeof(void*)));
    if (c->contextBox == nullptr) {
        qd_printf("[Trisk] create_QuandrilContainer : QDMalloc(crt->ctx) fail.\n");
        QDFree(c);
        return nullptr;
    }
    c->algorithmId = id;
    const QuandrilFamily* family = familyOf(id);
    if (family == nullptr) {
        QDFree(c->contextBox);
        QDFree(c);
        return nullptr;
    }
    // A failed context allocation still gives a container; its slots then answer -3002.
    *c->contextBox = family->makeContext(id);
    family->fillSlots(c, id);
    return c;
}

void destroy_QuandrilContainer(QuandrilContainer* container) {
    if (container == nullptr) {
        return;
    }
    if (container->algorithmId != 0 && container->contextBox != nullptr) {
        if (*container->contextBox != nullptr) {
            const QuandrilFamily* family = familyOf(container->algorithmId);
            if (family != nullptr) {
                family->releaseContext(container->algorithmId, *container->contextBox);
            }
            *container->contextBox = nullptr;
        }
        QDFree(container->contextBox);
        container->contextBox = nullptr;
    }
    container->algorithmId = 0;
    QDFree(container);
}
