// The block-cipher containers: AES-128/192/256, DES and triple DES.
#include "quandril/container/QuandrilFamily.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/modes/BlockCipher.h"

namespace {

uint32_t contextSize(QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_AES128:
    case QD_ALG_AES192:
    case QD_ALG_AES256:
        return sizeof(AesCipherContext);
    case QD_ALG_DES:
        return sizeof(DesCipherContext);
    case QD_ALG_TDES:
        return sizeof(TdesCipherContext);
    default:
        return 0;
    }
}

void* makeContext(QuandrilAlgorithmId id) {
    uint32_t size = contextSize(id);
    return size == 0 ? nullptr : QDMalloc(size);
}

void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_AES128:
    case QD_ALG_AES192:
    case QD_ALG_AES256:
        c->CIPHER_init = aesCipher_init;
        c->CIPHER_update = aesCipher_update;
        c->CIPHER_final = aesCipher_final;
        c->CIPHER_encryptBlock = id == QD_ALG_AES128   ? aes128_encryptBlockRaw
                                 : id == QD_ALG_AES192 ? aes192_encryptBlockRaw
                                                       : aes256_encryptBlockRaw;
        c->CIPHER_decryptBlock = id == QD_ALG_AES128   ? aes128_decryptBlockRaw
                                 : id == QD_ALG_AES192 ? aes192_decryptBlockRaw
                                                       : aes256_decryptBlockRaw;
        break;
    case QD_ALG_DES:
        c->CIPHER_init = desCipher_init;
        c->CIPHER_update = desCipher_update;
        c->CIPHER_final = desCipher_final;
        c->CIPHER_encryptBlock = des_encryptBlockRaw;
        c->CIPHER_decryptBlock = des_decryptBlockRaw;
        break;
    case QD_ALG_TDES:
        c->CIPHER_init = tdesCipher_init;
        c->CIPHER_update = tdesCipher_update;
        c->CIPHER_final = tdesCipher_final;
        c->CIPHER_encryptBlock = tdes_encryptBlockRaw;
        c->CIPHER_decryptBlock = tdes_decryptBlockRaw;
        break;
    default:
        break;
    }
}

// The contexts hold round keys: overwrite them before the heap gets them back.
void releaseContext(QuandrilAlgorithmId id, void* context) {
    if (context == nullptr) {
        return;
    }
    qd_wipeSecret(context, contextSize(id));
    QDFree(context);
}

} // namespace

const QuandrilFamily qd_family_block = {makeContext, fillSlots, releaseContext};
