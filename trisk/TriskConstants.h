// The crypto layer's fixed values. They come from the build settings of trisk/constants.cmake
// (link qx_trisk, or qx_trisk_constants alone, to get them); the scanner must hold the same
// initial value and mask, or no data block decrypts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if !defined(QX_TRISK_FIXED_IV_HEX) || !defined(QX_TRISK_KDF_MASK_HEX) || !defined(QX_TRISK_FILE_KEY_HEX) || \
    !defined(QX_TRISK_SELFTEST_KEY_HEX) || !defined(QX_TRISK_KEY_ID_START_HEX) ||                            \
    !defined(QX_TRISK_HANDLE_START_HEX)
#error "the crypto layer's constants are missing: link qx_trisk or qx_trisk_constants"
#endif

namespace TriskConstantsDetail {

constexpr uint8_t hexDigit(char c) {
    return (c >= '0' && c <= '9')   ? uint8_t(c - '0')
           : (c >= 'a' && c <= 'f') ? uint8_t(c - 'a' + 10)
           : (c >= 'A' && c <= 'F') ? uint8_t(c - 'A' + 10)
                                    : throw "not a hex digit";
}

template <std::size_t N>
constexpr std::array<uint8_t, N / 2> bytes(const char (&hex)[N]) {
    static_assert(N % 2 == 1, "an even number of hex digits");
    std::array<uint8_t, N / 2> out{};
    for (std::size_t i = 0; i < N / 2; ++i)
        out[i] = uint8_t(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
    return out;
}

template <std::size_t N>
constexpr uint32_t word(const char (&hex)[N]) {
    static_assert(N == 9, "a word is 8 hex digits");
    uint32_t w = 0;
    for (std::size_t i = 0; i < 8; ++i)
        w = w << 4 | hexDigit(hex[i]);
    return w;
}

} // namespace TriskConstantsDetail

// Initial value of every CBC, CFB, OFB and CTR operation that the layer starts.
constexpr std::array<uint8_t, 16> TRISK_FIXED_IV = TriskConstantsDetail::bytes(QX_TRISK_FIXED_IV_HEX);
// XOR mask that lengthens a derived key past the 20 bytes of the shared secret.
constexpr std::array<uint8_t, 16> TRISK_KDF_MASK = TriskConstantsDetail::bytes(QX_TRISK_KDF_MASK_HEX);
// AES-128 key under which the key-store file holds its secrets.
constexpr std::array<uint8_t, 16> TRISK_KEYSTORE_FILE_KEY =
    TriskConstantsDetail::bytes(QX_TRISK_FILE_KEY_HEX);
// AES-128 key of the key-store self-tests.
constexpr std::array<uint8_t, 16> TRISK_SELFTEST_KEY = TriskConstantsDetail::bytes(QX_TRISK_SELFTEST_KEY_HEX);
// Start words of the key store's two handle generators (key ids, material handles).
constexpr uint32_t TRISK_KEY_ID_START = TriskConstantsDetail::word(QX_TRISK_KEY_ID_START_HEX);
constexpr uint32_t TRISK_HANDLE_START = TriskConstantsDetail::word(QX_TRISK_HANDLE_START_HEX);
