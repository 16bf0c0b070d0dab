// RSA keys on both sides: our container and an OpenSSL key built from the same numbers.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quandril/container/QuandrilContainer.h"

namespace rsakit {

using Bytes = std::vector<uint8_t>;

// n, e and d as big-endian bytes.
struct Key {
    Bytes n, e, d;
};

inline Bytes sha1(const Bytes& message) {
    Bytes digest(20);
    SHA1(message.data(), message.size(), digest.data());
    return digest;
}

// Left-pads (or trims leading zero bytes) to exactly length bytes.
inline Bytes leftPad(const Bytes& v, size_t length) {
    size_t skip = 0;
    while (v.size() - skip > length && v[skip] == 0)
        ++skip;
    Bytes out(length > v.size() - skip ? length - (v.size() - skip) : 0, 0);
    out.insert(out.end(), v.begin() + skip, v.end());
    return out;
}

inline Bytes bnBytes(const BIGNUM* b) {
    Bytes out(BN_num_bytes(b));
    BN_bn2bin(b, out.data());
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// An OpenSSL key without CRT parts: private operations run with d itself.
inline Pkey opensslKey(const Key& key) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(key.n.data(), int(key.n.size()), nullptr);
    BIGNUM* e = BN_bin2bn(key.e.data(), int(key.e.size()), nullptr);
    BIGNUM* d = key.d.empty() ? nullptr : BN_bin2bn(key.d.data(), int(key.d.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    if (d != nullptr)
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) <= 0 ||
        EVP_PKEY_fromdata(ctx, &pkey, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) <= 0)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    BN_clear_free(d);
    return Pkey(pkey);
}

// A key of exactly bits bits with e = 65537, from OpenSSL's generator.
inline Key opensslGenerate(unsigned bits) {
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits));
    Key key;
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d);
    key.n = bnBytes(n);
    key.e = bnBytes(e);
    key.d = bnBytes(d);
    BN_free(n);
    BN_free(e);
    BN_clear_free(d);
    EVP_PKEY_free(pkey);
    return key;
}

struct Padding {
    int mode;       // RSA_PKCS1_PADDING, RSA_PKCS1_OAEP_PADDING, RSA_PKCS1_PSS_PADDING
    int saltLength; // PSS only
};

inline bool configure(EVP_PKEY_CTX* ctx, Padding padding, bool signature) {
    if (EVP_PKEY_CTX_set_rsa_padding(ctx, padding.mode) <= 0)
        return false;
    if (signature && EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) <= 0)
        return false;
    if (padding.mode == RSA_PKCS1_PSS_PADDING &&
        (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) <= 0 ||
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, padding.saltLength) <= 0))
        return false;
    if (padding.mode == RSA_PKCS1_OAEP_PADDING && (EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) <= 0 ||
                                                   EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) <= 0))
        return false;
    return true;
}

// Signs a SHA-1 digest; empty on failure.
inline Bytes opensslSign(EVP_PKEY* pkey, Padding padding, const Bytes& digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    Bytes sig(EVP_PKEY_get_size(pkey));
    size_t length = sig.size();
    if (EVP_PKEY_sign_init(ctx) <= 0 || !configure(ctx, padding, true) ||
        EVP_PKEY_sign(ctx, sig.data(), &length, digest.data(), digest.size()) <= 0)
        length = 0;
    EVP_PKEY_CTX_free(ctx);
    sig.resize(length);
    return sig;
}

inline bool opensslVerify(EVP_PKEY* pkey, Padding padding, const Bytes& digest, const Bytes& sig) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    const bool ok = EVP_PKEY_verify_init(ctx) > 0 && configure(ctx, padding, true) &&
                    EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

inline Bytes opensslEncrypt(EVP_PKEY* pkey, Padding padding, const Bytes& message) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    Bytes out(EVP_PKEY_get_size(pkey));
    size_t length = out.size();
    if (EVP_PKEY_encrypt_init(ctx) <= 0 || !configure(ctx, padding, false) ||
        EVP_PKEY_encrypt(ctx, out.data(), &length, message.data(), message.size()) <= 0)
        length = 0;
    EVP_PKEY_CTX_free(ctx);
    out.resize(length);
    return out;
}

// Decrypts; false when OpenSSL refuses the ciphertext.
inline bool opensslDecrypt(EVP_PKEY* pkey, Padding padding, const Bytes& ciphertext, Bytes& message) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    message.assign(EVP_PKEY_get_size(pkey), 0);
    size_t length = message.size();
    const bool ok = EVP_PKEY_decrypt_init(ctx) > 0 && configure(ctx, padding, false) &&
                    EVP_PKEY_decrypt(ctx, message.data(), &length, ciphertext.data(), ciphertext.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    message.resize(ok ? length : 0);
    return ok;
}

// One RSA container, released with the object.
class Rsa {
public:
    explicit Rsa(QuandrilAlgorithmId id)
        : c_(create_QuandrilContainer(id)) {}
    ~Rsa() { destroy_QuandrilContainer(c_); }
    Rsa(const Rsa&) = delete;
    Rsa& operator=(const Rsa&) = delete;
    QuandrilContainer* operator->() const { return c_; }
    QuandrilContainer* get() const { return c_; }

    int setKey(uint32_t padding, const Key& key) {
        return c_->RSA_setKey(c_, padding, key.n.data(), uint32_t(key.n.size()),
                              key.e.empty() ? nullptr : key.e.data(), uint32_t(key.e.size()),
                              key.d.empty() ? nullptr : key.d.data(), uint32_t(key.d.size()));
    }
    int encrypt(const Bytes& in, Bytes& out) { return run(c_->ASYM_encrypt, in, out); }
    int decrypt(const Bytes& in, Bytes& out) { return run(c_->ASYM_decrypt, in, out); }
    int sign(const Bytes& hash, Bytes& out) { return run(c_->SIG_sign, hash, out); }
    // The status; the verdict goes to result.
    int verify(const Bytes& hash, const Bytes& sig, int& result) {
        result = 12345;
        return c_->SIG_verify(c_, hash.data(), uint32_t(hash.size()), sig.data(), uint32_t(sig.size()),
                              &result);
    }

private:
    template <typename Slot>
    int run(Slot slot, const Bytes& in, Bytes& out) {
        out.assign(512, 0);
        uint32_t length = 0;
        const int status = slot(c_, in.data(), uint32_t(in.size()), out.data(), &length);
        out.resize(status == QD_OK ? length : 0);
        return status;
    }
    QuandrilContainer* c_;
};

inline uint32_t modulusBytes(QuandrilAlgorithmId id) {
    return id == 1055 ? 256 : id == 1056 ? 384 : id == 1057 ? 64 : 128;
}

} // namespace rsakit
