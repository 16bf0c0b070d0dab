#include "trisk/dispatch/TriskOperation.h"

#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Heap.h"
#include "quandril/container/SecretWipe.h"

#include <cstring>

namespace {

void freeAux(TRISK_CONTAINER_HOLDER* holder) {
    TRISK_AUX_BLOCK* aux = holder->aux;
    if (aux == nullptr)
        return;
    if (aux->roundKeys != nullptr) {
        qd_wipeSecret(aux->roundKeys, 272);
        qd_free(aux->roundKeys);
    }
    qd_free(aux);
    holder->aux = nullptr;
}

} // namespace

void trisk_fillOpParams(TRISK_SESSION* s) {
    s->params->symmetricMode = mapping_sessionField(s->words, TRISK_FIELD_MODE, TRISK_WORD_CIPHER);
    s->params->symmetricPadding = mapping_sessionField(s->words, TRISK_FIELD_PADDING, TRISK_WORD_CIPHER);
    s->params->initialValue = trisk_fixedInitialValue();
    s->params->keySizeCode = mapping_sessionField(s->words, TRISK_FIELD_KEY_SIZE, TRISK_WORD_CIPHER);
    s->params->asymmetricPadding = mapping_sessionField(s->words, TRISK_FIELD_PADDING, TRISK_WORD_ASYMMETRIC);
}

TRISK_RV trisk_prepareHolder(TRISK_SESSION* s) {
    // A container that a failed step left behind goes before the next operation starts.
    if (s->holder->container != nullptr) {
        destroy_QuandrilContainer(s->holder->container);
        s->holder->container = nullptr;
    }
    freeAux(s->holder);
    auto* aux = static_cast<TRISK_AUX_BLOCK*>(qd_malloc(sizeof(TRISK_AUX_BLOCK)));
    if (aux == nullptr)
        return TRISK_FUNCTION_FAILED;
    memset(aux, 0, sizeof(TRISK_AUX_BLOCK));
    s->holder->aux = aux;
    return TRISK_OK;
}

void trisk_releaseHolder(TRISK_SESSION* s) {
    freeAux(s->holder);
}

void trisk_abortOperation(TRISK_SESSION* s) {
    if (s->holder->container != nullptr) {
        destroy_QuandrilContainer(s->holder->container);
        s->holder->container = nullptr;
    }
    freeAux(s->holder);
    s->state = TRISK_STATE_NONE;
}
