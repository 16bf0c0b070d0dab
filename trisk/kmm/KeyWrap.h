// The RFC 3394 AES key wrap, run here over OpenSSL's AES block function so that a single
// 8-byte semiblock can be wrapped too (OpenSSL's own wrap refuses inputs under 16 bytes); one
// semiblock is wrapped as a single AES block under the initial value.
#pragma once

#include <cstdint>

struct aes_key_st;

// Wraps inLength bytes (a non-zero multiple of 8) into inLength + 8 bytes at out, under the
// default initial value. False for any other length.
bool kmm_aesWrap(const aes_key_st* encryptKey, const uint8_t* in, uint32_t inLength, uint8_t* out);
// Unwraps inLength bytes (a multiple of 8, at least 16) into inLength - 8 bytes at out. False
// for another length or when the integrity check fails (then out holds 0xcc).
bool kmm_aesUnwrap(const aes_key_st* decryptKey, const uint8_t* in, uint32_t inLength, uint8_t* out);

// Size of the wrapped field of an n-byte secret: n rounded up to 8, plus the integrity block.
constexpr uint32_t kmm_wrappedSize(uint32_t n) {
    return ((n - 1u) & ~uint32_t(7)) + 16u;
}
