// ECDH on secp160r1: key-pair generation and shared-secret derivation, ours beside OpenSSL's.
#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "quandril/container/QuandrilContainer.h"
#include "quandril/ec/EcCurveTable.h"

namespace {

QuandrilContainer* makeEcdh() {
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_ECDH);
    const EcCurveParams* p = EC_findCurve(EC_ID_SECP160R1);
    c->EC_setCurve(c, 160, p->p, 20, p->a, 20, p->b, 20, p->gx, 20, p->gy, 20, p->n, 21);
    return c;
}

void Quandril_GenKeypair(benchmark::State& state) {
    QuandrilContainer* c = makeEcdh();
    uint8_t d[20], q[40];
    for (auto _ : state) {
        if (c->DH_genKeypair(c, d, q) != 0)
            state.SkipWithError("DH_genKeypair failed");
        benchmark::DoNotOptimize(q);
    }
    destroy_QuandrilContainer(c);
}

void Quandril_ComputeSecret(benchmark::State& state) {
    QuandrilContainer* c = makeEcdh();
    uint8_t d1[20], q1[40], d2[20], q2[40], secret[20];
    c->DH_genKeypair(c, d1, q1);
    c->DH_genKeypair(c, d2, q2);
    for (auto _ : state) {
        if (c->DH_computeSecret(c, d1, q2, secret) != 0)
            state.SkipWithError("DH_computeSecret failed");
        benchmark::DoNotOptimize(secret);
    }
    destroy_QuandrilContainer(c);
}

EVP_PKEY* opensslKey() {
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(kctx, NID_secp160r1);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
    return key;
}

void OpenSSL_GenKeypair(benchmark::State& state) {
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(kctx, NID_secp160r1);
    for (auto _ : state) {
        EVP_PKEY* key = nullptr;
        if (EVP_PKEY_keygen(kctx, &key) != 1)
            state.SkipWithError("keygen failed");
        EVP_PKEY_free(key);
    }
    EVP_PKEY_CTX_free(kctx);
}

void OpenSSL_ComputeSecret(benchmark::State& state) {
    EVP_PKEY* mine = opensslKey();
    EVP_PKEY* peer = opensslKey();
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(mine, nullptr);
    EVP_PKEY_derive_init(dctx);
    EVP_PKEY_derive_set_peer(dctx, peer);
    unsigned char secret[32];
    for (auto _ : state) {
        size_t len = sizeof(secret);
        if (EVP_PKEY_derive(dctx, secret, &len) != 1)
            state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(secret);
    }
    EVP_PKEY_CTX_free(dctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(mine);
}

} // namespace

BENCHMARK(Quandril_GenKeypair);
BENCHMARK(OpenSSL_GenKeypair);
BENCHMARK(Quandril_ComputeSecret);
BENCHMARK(OpenSSL_ComputeSecret);
