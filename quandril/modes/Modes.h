// Mode, padding and cipher codes of the block ciphers, the key-schedule dispatch by cipher code
// and the one-block mode functions that carry the chaining state.
#pragma once

#include <cstdint>

enum : uint32_t {
    QD_MODE_ECB_ENCRYPT = 1111,
    QD_MODE_CBC_ENCRYPT = 1112,
    QD_MODE_CFB_ENCRYPT = 1113,
    QD_MODE_OFB_ENCRYPT = 1114,
    QD_MODE_CTR_ENCRYPT = 1115,
    QD_MODE_ECB_DECRYPT = 1121,
    QD_MODE_CBC_DECRYPT = 1122,
    QD_MODE_CFB_DECRYPT = 1123,
    QD_MODE_OFB_DECRYPT = 1124,
    QD_MODE_CTR_DECRYPT = 1125,
};

enum : uint32_t {
    QD_PAD_PKCS7 = 1201,
    QD_PAD_COUNT_MINUS_ONE = 1202,
    QD_PAD_ZERO = 1203,
    QD_PAD_NONE = 1204,
};

// Cipher codes: the container ids, plus 1044 (three-key triple DES) in the key-schedule dispatch.
enum : uint32_t {
    QD_CIPHER_AES128 = 1041,
    QD_CIPHER_DES = 1042,
    QD_CIPHER_TDES = 1043,
    QD_CIPHER_TDES3 = 1044,
    QD_CIPHER_AES192 = 1047,
    QD_CIPHER_AES256 = 1048,
};

// 0, -3002 for a null key or round keys, -3003 for an unknown code.
int cipher_encryptKeySchedule(uint32_t code, const uint8_t* key, uint32_t* roundKeys);
int cipher_decryptKeySchedule(uint32_t code, const uint8_t* key, uint32_t* roundKeys);

// One block each; 0, or -3003 for a cipher code other than 1041, 1047, 1048, 1042, 1043.
// chain is the B-byte chaining block (B = 16 for AES, 8 for DES); out may be in.
// The functions that must keep their input share one process-wide scratch block: they are
// not for two threads at once.
int mode_ecbEncrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys);
int mode_ecbDecrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys);
int mode_cbcEncrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain);
int mode_cbcDecrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain);
// CBC decryption of count consecutive blocks, several at a time: the same output and chain as
// count calls of mode_cbcDecrypt. out may be in, or lie before it in the same buffer; it touches
// no process-wide state.
int mode_cbcDecryptBlocks(uint32_t code, uint8_t* out, const uint8_t* in, uint32_t count,
                          const uint32_t* roundKeys, uint8_t* chain);
int mode_cfbEncrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain);
int mode_cfbDecrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain);
int mode_ofb(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys, uint8_t* chain);
int mode_ctr(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys, uint8_t* chain,
             uint32_t counter);
