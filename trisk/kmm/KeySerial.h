// Serialized forms of the key records: plain, or with the secret fields RFC 3394-wrapped. Words
// are little-endian; every length is checked against its field, so a form read from outside
// cannot move past the record or the input.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"
#include "trisk/kmm/KeyTypes.h"

struct aes_key_st;

// Size of the form of record (wrapped or plain); 0 when a length word is larger than its field.
uint32_t kmm_serializedSize(KmmForm form, const void* record, bool wrapped);
// Writes the form into out; returns its size, 0 when a length does not fit its field, the form
// does not fit capacity, or a wrap is asked for without a key.
uint32_t kmm_serialize(KmmForm form, const void* record, bool wrapped, const aes_key_st* encryptKey,
                       uint8_t* out, uint32_t capacity);

enum KmmParse { KMM_PARSE_OK, KMM_PARSE_INTEGRITY, KMM_PARSE_MALFORMED };
// Reads a form of exactly length bytes into record (the whole record cleared first). A wrapped
// field that fails its integrity check reads as 0xcc and the rest is read on
// (KMM_PARSE_INTEGRITY); lengths beyond their fields or the input give KMM_PARSE_MALFORMED.
KmmParse kmm_deserialize(KmmForm form, const uint8_t* in, uint32_t length, bool wrapped,
                         const aes_key_st* decryptKey, void* record);

// Two-share split: both shares get the header and length words, share A random bytes, share B
// the record XOR share A. Join gives KMM_SHARES_DIFFER (6) when header or length words differ.
void kmm_split(KmmForm form, const void* record, void* shareA, void* shareB);
uint32_t kmm_join(KmmForm form, const void* shareA, const void* shareB, void* out);
// Equal header words, lengths and bytes within the lengths.
bool kmm_compare(KmmForm form, const void* a, const void* b);

enum KmmView {
    KMM_VIEW_FULL,
    KMM_VIEW_RSA_PUBLIC,
    KMM_VIEW_RSA_PRIVATE,
    KMM_VIEW_EC_PUBLIC,
    KMM_VIEW_EC_PRIVATE
};
// Copies the header words and the byte fields of the view (by their lengths) from one record to
// another of the same form.
void kmm_copy(KmmForm form, KmmView view, const void* from, void* to);
