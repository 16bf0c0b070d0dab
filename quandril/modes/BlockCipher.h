// Contexts and container slots of the block-cipher containers (AES, DES, triple DES).
#pragma once

#include "quandril/container/QuandrilContainer.h"

#include <cstdint>

template <uint32_t BlockBytes, uint32_t RoundKeyWords>
struct BlockCipherContext {
    static constexpr uint32_t blockBytes = BlockBytes;
    uint32_t mode;
    uint32_t padding;
    uint8_t chain[BlockBytes];   // initial value, then the chaining or counter block
    uint8_t partial[BlockBytes]; // input not yet transformed
    uint32_t buffered;
    uint32_t roundKeys[RoundKeyWords];
    uint32_t ctrCounter;
    uint32_t ready; // 1 from a successful init until the final: updates and finals need it
};

typedef BlockCipherContext<16, 60> AesCipherContext;
typedef BlockCipherContext<8, 32> DesCipherContext;
typedef BlockCipherContext<8, 96> TdesCipherContext;

int aesCipher_init(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv);
int aesCipher_update(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
int aesCipher_final(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
int aes128_encryptBlockRaw(QOut out, QIn in, QIn rawKey);
int aes128_decryptBlockRaw(QOut out, QIn in, QIn rawKey);
int aes192_encryptBlockRaw(QOut out, QIn in, QIn rawKey);
int aes192_decryptBlockRaw(QOut out, QIn in, QIn rawKey);
int aes256_encryptBlockRaw(QOut out, QIn in, QIn rawKey);
int aes256_decryptBlockRaw(QOut out, QIn in, QIn rawKey);

int desCipher_init(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv);
int desCipher_update(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
int desCipher_final(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
int des_encryptBlockRaw(QOut out, QIn in, QIn rawKey);
int des_decryptBlockRaw(QOut out, QIn in, QIn rawKey);

int tdesCipher_init(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv);
int tdesCipher_update(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
int tdesCipher_final(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength);
int tdes_encryptBlockRaw(QOut out, QIn in, QIn rawKey);
int tdes_decryptBlockRaw(QOut out, QIn in, QIn rawKey);
