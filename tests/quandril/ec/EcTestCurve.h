// Curve contexts and OpenSSL counterparts for the elliptic-curve tests.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <string>

#include "quandril/ec/EcCurveTable.h"
#include "quandril/ec/EcPoint.h"
#include "tests/quandril/bignum/BigNumHex.h"

struct EcContextDeleter {
    void operator()(EcContext* c) const { EcContext_free(c); }
};
using EcContextPtr = std::unique_ptr<EcContext, EcContextDeleter>;

struct EcPointDeleter {
    void operator()(EcPoint* p) const { EcPoint_free(p); }
};
using EcPointPtr = std::unique_ptr<EcPoint, EcPointDeleter>;

struct TestCurve {
    uint32_t id;
    int nid;
    uint32_t length;  // bytes of p, a, b, Gx, Gy
    uint32_t nLength; // bytes of n
};

const TestCurve kSecp160r1 = {EC_ID_SECP160R1, NID_secp160r1, 20, 21};
const TestCurve kP192 = {EC_ID_P192, NID_X9_62_prime192v1, 24, 24};

inline EcContextPtr makeCurveContext(const TestCurve& curve) {
    const EcCurveParams* c = EC_findCurve(curve.id);
    EcContextPtr ctx(EcContext_new());
    ctx->bits = uint16_t(curve.length * 8);
    BigNum_fromBytes(c->p, curve.length, ctx->p);
    BigNum_fromBytes(c->a, curve.length, ctx->a);
    BigNum_fromBytes(c->b, curve.length, ctx->b);
    BigNum_fromBytes(c->gx, curve.length, ctx->G->X);
    BigNum_fromBytes(c->gy, curve.length, ctx->G->Y);
    BigNum_fromBytes(c->n, curve.nLength, ctx->n);
    return ctx;
}

inline EcPointPtr makePoint(const std::string& x, const std::string& y) {
    EcPointPtr P(EcPoint_new());
    std::vector<uint8_t> bx = hexBytes(x), by = hexBytes(y);
    BigNum_fromBytes(bx.data(), uint32_t(bx.size()), P->X);
    BigNum_fromBytes(by.data(), uint32_t(by.size()), P->Y);
    return P;
}

struct OsslCurve {
    explicit OsslCurve(int nid)
        : group(EC_GROUP_new_by_curve_name(nid))
        , bn(BN_CTX_new()) {}
    ~OsslCurve() {
        EC_GROUP_free(group);
        BN_CTX_free(bn);
    }
    OsslCurve(const OsslCurve&) = delete;
    OsslCurve& operator=(const OsslCurve&) = delete;

    // x and y of k1*G + k2*(x2, y2), in our hex form; "" for infinity.
    std::pair<std::string, std::string> mul(const std::string& k1, const std::string& x2 = "",
                                            const std::string& y2 = "", const std::string& k2 = "") const {
        EC_POINT* r = EC_POINT_new(group);
        OsslBn ok1 = osslFromHex(k1);
        if (k2.empty()) {
            EC_POINT_mul(group, r, ok1.get(), nullptr, nullptr, bn);
        } else {
            EC_POINT* q = EC_POINT_new(group);
            OsslBn ox = osslFromHex(x2), oy = osslFromHex(y2), ok2 = osslFromHex(k2);
            EC_POINT_set_affine_coordinates(group, q, ox.get(), oy.get(), bn);
            EC_POINT_mul(group, r, ok1.get(), q, ok2.get(), bn);
            EC_POINT_free(q);
        }
        std::pair<std::string, std::string> out;
        if (!EC_POINT_is_at_infinity(group, r)) {
            OsslBn x(BN_new()), y(BN_new());
            EC_POINT_get_affine_coordinates(group, r, x.get(), y.get(), bn);
            out = {osslHex(x.get()), osslHex(y.get())};
        }
        EC_POINT_free(r);
        return out;
    }

    EC_GROUP* group;
    BN_CTX* bn;
};
