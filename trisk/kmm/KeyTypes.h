// What the key manager, the key store and the serializer share, below all three: the key
// manager's result codes, the type of a type-and-flags word and the record form it chooses.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

enum : uint32_t {
    KMM_OK = 0,
    KMM_NO_GENERATOR = 1, // class without a generator; KMM_saveFile: the store holds no key
    KMM_NO_MEMORY = 2,
    KMM_NULL_ARGUMENT = 3,
    KMM_ID_TAKEN = 4,
    KMM_NOT_FOUND = 5,
    KMM_SHARES_DIFFER = 6,
    KMM_WRONG_CLASS = 7,
    KMM_BAD_FILE = 8,       // a key-store file that does not parse; the store is left as it was
    KMM_BAD_RECORD = 9,     // a record whose length words do not fit its fields
    KMM_UNWRAP_FAILED = 10, // wrapped material fails its integrity check; the key is left as it was
};

// Flag of a store request: keep the caller's key id instead of drawing a fresh one.
enum : uint32_t { KMM_FLAG_GIVEN_ID = 0x01 };

// The type of a type-and-flags word: the family's bit without the seven flag bits.
constexpr uint32_t kmm_typeOf(uint32_t typeAndFlags) {
    return typeAndFlags & ~uint32_t(0x7F);
}

enum KmmForm { KMM_FORM_NONE, KMM_FORM_SYMMETRIC, KMM_FORM_RSA, KMM_FORM_EC, KMM_FORM_SHORT_RSA };

// The short RSA record of three numbers (d, e, n); only the self-tests use it.
struct TRISK_SHORT_RSA_KEY {
    uint32_t keyId;
    uint32_t typeAndFlags;
    TRISK_KEY_NUMBER d;
    TRISK_KEY_NUMBER e;
    TRISK_KEY_NUMBER n;
};
static_assert(sizeof(TRISK_SHORT_RSA_KEY) == 1556, "short RSA key record");

// The record form of a type-and-flags word (by its type bit), KMM_FORM_NONE for another type.
KmmForm kmm_formOfType(uint32_t typeAndFlags);
// Bytes of a record of the form (44, 4136, 240, 1556; 0 for none).
uint32_t kmm_recordSize(KmmForm form);
