// AES-128 CMAC (RFC 4493, NIST SP 800-38B).
#pragma once

#include <cstdint>

struct CmacContext {
    uint8_t X[16];  // CBC chaining value
    uint8_t M[16];  // the last, not yet folded block
    uint32_t count; // bytes in M, 0..16
    uint8_t K1[16];
    uint8_t K2[16];
    uint32_t roundKeys[44];
    uint32_t keyed; // 1 from init to final
};

// Each returns 0 or a QuandrilError; the key must be 16 bytes. Update and final on a context
// that no init has keyed since the last final give QD_ERR_INVALID_ARGUMENT.
int cmac_init(CmacContext* ctx, const uint8_t* key, uint32_t keyLength);
int cmac_update(CmacContext* ctx, const uint8_t* data, uint32_t length);
int cmac_final(CmacContext* ctx, uint8_t tag[16]);
