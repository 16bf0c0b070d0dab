// Hex text to and from BigNum and OpenSSL's BIGNUM, for the arithmetic tests.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quandril/bignum/BigNum.h"

struct BigNumDeleter {
    void operator()(BigNum* n) const { BigNum_free(n); }
};
using BigNumPtr = std::unique_ptr<BigNum, BigNumDeleter>;

struct OsslBnDeleter {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using OsslBn = std::unique_ptr<BIGNUM, OsslBnDeleter>;

inline std::vector<uint8_t> hexBytes(const std::string& hex) {
    std::string h = hex.size() % 2 != 0 ? "0" + hex : hex;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < h.size(); i += 2)
        out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string bytesHex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string bytesHex(const std::vector<uint8_t>& v) {
    return bytesHex(v.data(), v.size());
}

// "-1F" style text; capacity defaults to room for the value and a product of two of its size.
inline BigNumPtr bnFromHex(const std::string& text, uint32_t capacity = 0) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::vector<uint8_t> bytes = hexBytes(negative ? text.substr(1) : text);
    if (capacity == 0)
        capacity = uint32_t(bytes.size() / 4 + 2) * 2 + 2;
    BigNumPtr n(BigNum_new(capacity));
    BigNum_fromBytes(bytes.data(), uint32_t(bytes.size()), n.get());
    n->sign = negative && !BigNum_isZero(n.get()) ? 1 : 0;
    return n;
}

// Upper-case hex without leading zeros ("0" for zero), "-" for negative values.
inline std::string bnHex(const BigNum* n) {
    uint32_t used = n->used;
    while (used != 0 && n->words[used - 1] == 0)
        --used;
    if (used == 0)
        return "0";
    std::vector<uint8_t> bytes(used * 4);
    BigNum_toBytes(n, uint32_t(bytes.size()), bytes.data());
    std::string s = bytesHex(bytes);
    size_t z = s.find_first_not_of('0');
    return (n->sign != 0 ? "-" : "") + s.substr(z);
}

inline std::string osslHex(const BIGNUM* n) {
    char* t = BN_bn2hex(n);
    std::string s(t);
    OPENSSL_free(t);
    if (s == "-0")
        s = "0";
    // BN_bn2hex pads to whole bytes.
    const bool negative = !s.empty() && s[0] == '-';
    std::string digits = negative ? s.substr(1) : s;
    size_t z = digits.find_first_not_of('0');
    digits = z == std::string::npos ? "0" : digits.substr(z);
    return (negative ? "-" : "") + digits;
}

inline OsslBn osslFromHex(const std::string& text) {
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, text.c_str());
    return OsslBn(n);
}
