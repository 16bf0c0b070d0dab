// The named curves the crypto layer picks by EC_ID.
#pragma once

#include <cstdint>

enum : uint32_t {
    EC_ID_P192 = 409,
    EC_ID_SECP160R1 = 709,
};

constexpr uint32_t EC_FIELD_PRIME = 406;

struct EcCurveParams {
    uint32_t fieldType;
    const uint8_t* p; // big-endian values; their lengths are the callers' to pass
    const uint8_t* a;
    const uint8_t* b;
    const uint8_t* gx;
    const uint8_t* gy;
    const uint8_t* n;
    const uint8_t* seed;
    uint32_t seedLength;
    const char* comment;
};

struct EcCurveTableEntry {
    uint32_t id;
    const EcCurveParams* params;
};

struct EcCurveTable {
    EcCurveTableEntry rows[2];
    uint32_t count;
};

extern const EcCurveTable EC_curveTable;

// The row of id, or null.
const EcCurveParams* EC_findCurve(uint32_t id);
