// The random container (1011): a 16-byte seed driven through x931_generate.
#include "platform/crt/CrtTime.h"
#include "platform/crt/Rand.h"
#include "quandril/container/QuandrilFamily.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/random/X931.h"

#include <cstring>

namespace {

const uint32_t seedBytes = 16;

uint8_t* seedOf(QC* c) {
    if (c == nullptr || c->contextBox == nullptr) {
        return nullptr;
    }
    return static_cast<uint8_t*>(*c->contextBox);
}

int setSeed(QC* c, QIn seed) {
    uint8_t* v = seedOf(c);
    if (v == nullptr || seed == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    memcpy(v, seed, seedBytes);
    return QD_OK;
}

int generate(QC* c, uint32_t bits, QOut out) {
    uint8_t* v = seedOf(c);
    if (v == nullptr || out == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    qd_srand(uint32_t(qd_time(nullptr)));
    return x931_generate(v, bits, out);
}

void* makeContext(QuandrilAlgorithmId) {
    return QDMalloc(seedBytes);
}

void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId) {
    c->RNG_setSeed = setSeed;
    c->RNG_generate = generate;
}

void releaseContext(QuandrilAlgorithmId, void* context) {
    if (context != nullptr) {
        qd_wipeSecret(context, seedBytes);
        QDFree(context);
    }
}

} // namespace

const QuandrilFamily qd_family_random = {makeContext, fillSlots, releaseContext};
