#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeySerial.h"

#include "trisk/kmm/KeyWrap.h"

#include "quandril/container/SecretWipe.h"
#include "quandril/random/OsSeed.h"

#include <cstddef>
#include <cstring>

namespace {

struct FieldLayout {
    uint32_t lengthOffset; // the length word; the bytes follow it
    uint32_t capacity;
    bool secret;
};

struct FormLayout {
    uint32_t headerWords; // key id, type and flags (and the curve word of EC records)
    uint32_t fieldCount;
    FieldLayout fields[8];
};

constexpr uint32_t rsaField(uint32_t i) {
    return 8 + i * uint32_t(sizeof(TRISK_KEY_NUMBER));
}

const FormLayout symmetricLayout = {2, 1, {{8, 32, true}}};
const FormLayout rsaLayout = {2,
                              8,
                              {{rsaField(0), 512, true},
                               {rsaField(1), 512, false},
                               {rsaField(2), 512, false},
                               {rsaField(3), 512, true},
                               {rsaField(4), 512, true},
                               {rsaField(5), 512, true},
                               {rsaField(6), 512, true},
                               {rsaField(7), 512, true}}};
const FormLayout ecLayout = {3,
                             3,
                             {{uint32_t(offsetof(TRISK_EC_KEY, d)), 72, true},
                              {uint32_t(offsetof(TRISK_EC_KEY, x)), 72, false},
                              {uint32_t(offsetof(TRISK_EC_KEY, y)), 72, false}}};
const FormLayout shortRsaLayout = {
    2, 3, {{rsaField(0), 512, true}, {rsaField(1), 512, false}, {rsaField(2), 512, false}}};

static_assert(offsetof(TRISK_RSA_KEY, e) == rsaField(1) && offsetof(TRISK_RSA_KEY, further) == rsaField(3),
              "RSA record layout");
static_assert(offsetof(TRISK_SYM_KEY, length) == 8, "symmetric record layout");

const FormLayout* layoutOf(KmmForm form) {
    switch (form) {
    case KMM_FORM_SYMMETRIC:
        return &symmetricLayout;
    case KMM_FORM_RSA:
        return &rsaLayout;
    case KMM_FORM_EC:
        return &ecLayout;
    case KMM_FORM_SHORT_RSA:
        return &shortRsaLayout;
    default:
        return nullptr;
    }
}

uint32_t getWord(const void* record, uint32_t offset) {
    uint32_t w;
    memcpy(&w, static_cast<const uint8_t*>(record) + offset, 4);
    return w;
}

void setWord(void* record, uint32_t offset, uint32_t w) {
    memcpy(static_cast<uint8_t*>(record) + offset, &w, 4);
}

const uint8_t* fieldBytes(const void* record, const FieldLayout& f) {
    return static_cast<const uint8_t*>(record) + f.lengthOffset + 4;
}

uint8_t* fieldBytes(void* record, const FieldLayout& f) {
    return static_cast<uint8_t*>(record) + f.lengthOffset + 4;
}

void putLe(uint8_t* out, uint32_t w) {
    out[0] = uint8_t(w);
    out[1] = uint8_t(w >> 8);
    out[2] = uint8_t(w >> 16);
    out[3] = uint8_t(w >> 24);
}

uint32_t getLe(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

bool lengthsFit(const FormLayout& layout, const void* record) {
    for (uint32_t i = 0; i < layout.fieldCount; ++i)
        if (getWord(record, layout.fields[i].lengthOffset) > layout.fields[i].capacity)
            return false;
    return true;
}

// Bounded reader over the input.
struct Reader {
    const uint8_t* p;
    uint32_t left;
    bool word(uint32_t& w) {
        if (left < 4)
            return false;
        w = getLe(p);
        p += 4;
        left -= 4;
        return true;
    }
    const uint8_t* take(uint32_t n) {
        if (left < n)
            return nullptr;
        const uint8_t* at = p;
        p += n;
        left -= n;
        return at;
    }
};

bool viewHas(KmmForm form, KmmView view, uint32_t fieldIndex) {
    switch (view) {
    case KMM_VIEW_FULL:
        return true;
    case KMM_VIEW_RSA_PUBLIC:
        return form != KMM_FORM_EC && (fieldIndex == 1 || fieldIndex == 2);
    case KMM_VIEW_RSA_PRIVATE:
        return form != KMM_FORM_EC && fieldIndex != 1;
    case KMM_VIEW_EC_PUBLIC:
        return form == KMM_FORM_EC && fieldIndex != 0;
    case KMM_VIEW_EC_PRIVATE:
        return form == KMM_FORM_EC && fieldIndex == 0;
    }
    return false;
}

} // namespace

uint32_t kmm_serializedSize(KmmForm form, const void* record, bool wrapped) {
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr || record == nullptr || !lengthsFit(*layout, record))
        return 0;
    uint32_t size = 4 * layout->headerWords;
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        const FieldLayout& f = layout->fields[i];
        const uint32_t n = getWord(record, f.lengthOffset);
        size += 4 + ((wrapped && f.secret) ? 4 + kmm_wrappedSize(n) : n);
    }
    return size;
}

uint32_t kmm_serialize(KmmForm form, const void* record, bool wrapped, const aes_key_st* encryptKey,
                       uint8_t* out, uint32_t capacity) {
    const uint32_t size = kmm_serializedSize(form, record, wrapped);
    if (size == 0 || size > capacity || out == nullptr || (wrapped && encryptKey == nullptr))
        return 0;
    const FormLayout& layout = *layoutOf(form);
    uint8_t* p = out;
    for (uint32_t i = 0; i < layout.headerWords; ++i, p += 4)
        putLe(p, getWord(record, 4 * i));
    for (uint32_t i = 0; i < layout.fieldCount; ++i) {
        const FieldLayout& f = layout.fields[i];
        const uint32_t n = getWord(record, f.lengthOffset);
        putLe(p, n);
        p += 4;
        if (wrapped && f.secret) {
            const uint32_t w = kmm_wrappedSize(n);
            putLe(p, w);
            p += 4;
            if (n == 0) {
                // An empty secret: one semiblock of zeros stands for the field.
                memset(p, 0, w);
            } else {
                uint8_t plain[520];
                memset(plain, 0, sizeof(plain));
                memcpy(plain, fieldBytes(record, f), n);
                const bool ok = kmm_aesWrap(encryptKey, plain, w - 8, p);
                qd_wipeSecret(plain, sizeof(plain));
                if (!ok) {
                    qd_wipeSecret(out, size);
                    return 0;
                }
            }
            p += w;
        } else {
            memcpy(p, fieldBytes(record, f), n);
            p += n;
        }
    }
    return size;
}

KmmParse kmm_deserialize(KmmForm form, const uint8_t* in, uint32_t length, bool wrapped,
                         const aes_key_st* decryptKey, void* record) {
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr || in == nullptr || record == nullptr || (wrapped && decryptKey == nullptr))
        return KMM_PARSE_MALFORMED;
    memset(record, 0, kmm_recordSize(form));
    Reader r{in, length};
    KmmParse result = KMM_PARSE_OK;
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        uint32_t w;
        if (!r.word(w))
            return KMM_PARSE_MALFORMED;
        setWord(record, 4 * i, w);
    }
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        const FieldLayout& f = layout->fields[i];
        uint32_t n;
        if (!r.word(n) || n > f.capacity)
            return KMM_PARSE_MALFORMED;
        setWord(record, f.lengthOffset, n);
        if (wrapped && f.secret) {
            uint32_t w;
            if (!r.word(w) || w != kmm_wrappedSize(n))
                return KMM_PARSE_MALFORMED;
            const uint8_t* wrappedBytes = r.take(w);
            if (wrappedBytes == nullptr)
                return KMM_PARSE_MALFORMED;
            if (n == 0) {
                uint8_t any = 0;
                for (uint32_t k = 0; k < w; ++k)
                    any |= wrappedBytes[k];
                if (any != 0)
                    result = KMM_PARSE_INTEGRITY;
                continue;
            }
            uint8_t plain[520];
            if (kmm_aesUnwrap(decryptKey, wrappedBytes, w, plain))
                memcpy(fieldBytes(record, f), plain, n);
            else {
                memset(fieldBytes(record, f), 0xcc, n);
                result = KMM_PARSE_INTEGRITY;
            }
            qd_wipeSecret(plain, sizeof(plain));
        } else {
            const uint8_t* bytes = r.take(n);
            if (bytes == nullptr)
                return KMM_PARSE_MALFORMED;
            memcpy(fieldBytes(record, f), bytes, n);
        }
    }
    if (r.left != 0)
        return KMM_PARSE_MALFORMED;
    return result;
}

void kmm_split(KmmForm form, const void* record, void* shareA, void* shareB) {
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr || record == nullptr || shareA == nullptr || shareB == nullptr)
        return;
    const uint32_t size = kmm_recordSize(form);
    memset(shareA, 0, size);
    memset(shareB, 0, size);
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        setWord(shareA, 4 * i, getWord(record, 4 * i));
        setWord(shareB, 4 * i, getWord(record, 4 * i));
    }
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        const FieldLayout& f = layout->fields[i];
        uint32_t n = getWord(record, f.lengthOffset);
        setWord(shareA, f.lengthOffset, n);
        setWord(shareB, f.lengthOffset, n);
        if (n > f.capacity)
            n = f.capacity;
        uint8_t* a = fieldBytes(shareA, f);
        uint8_t* b = fieldBytes(shareB, f);
        const uint8_t* src = fieldBytes(record, f);
        // Share A must be unpredictable, or share B alone gives the secret away.
        if (qd_osRandom(a, n) != 0)
            memset(a, 0, n);
        for (uint32_t k = 0; k < n; ++k)
            b[k] = uint8_t(src[k] ^ a[k]);
    }
}

uint32_t kmm_join(KmmForm form, const void* shareA, const void* shareB, void* out) {
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr || shareA == nullptr || shareB == nullptr || out == nullptr)
        return KMM_NULL_ARGUMENT;
    for (uint32_t i = 0; i < layout->headerWords; ++i)
        if (getWord(shareA, 4 * i) != getWord(shareB, 4 * i))
            return KMM_SHARES_DIFFER;
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        const FieldLayout& f = layout->fields[i];
        if (getWord(shareA, f.lengthOffset) != getWord(shareB, f.lengthOffset) ||
            getWord(shareA, f.lengthOffset) > f.capacity)
            return KMM_SHARES_DIFFER;
    }
    memset(out, 0, kmm_recordSize(form));
    for (uint32_t i = 0; i < layout->headerWords; ++i)
        setWord(out, 4 * i, getWord(shareA, 4 * i));
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        const FieldLayout& f = layout->fields[i];
        const uint32_t n = getWord(shareA, f.lengthOffset);
        setWord(out, f.lengthOffset, n);
        const uint8_t* a = fieldBytes(shareA, f);
        const uint8_t* b = fieldBytes(shareB, f);
        uint8_t* o = fieldBytes(out, f);
        for (uint32_t k = 0; k < n; ++k)
            o[k] = uint8_t(a[k] ^ b[k]);
    }
    return KMM_OK;
}

bool kmm_compare(KmmForm form, const void* a, const void* b) {
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr || a == nullptr || b == nullptr)
        return false;
    for (uint32_t i = 0; i < layout->headerWords; ++i)
        if (getWord(a, 4 * i) != getWord(b, 4 * i))
            return false;
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        const FieldLayout& f = layout->fields[i];
        const uint32_t n = getWord(a, f.lengthOffset);
        if (n != getWord(b, f.lengthOffset) || n > f.capacity)
            return false;
        if (memcmp(fieldBytes(a, f), fieldBytes(b, f), n) != 0)
            return false;
    }
    return true;
}

void kmm_copy(KmmForm form, KmmView view, const void* from, void* to) {
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr || from == nullptr || to == nullptr)
        return;
    for (uint32_t i = 0; i < layout->headerWords; ++i)
        setWord(to, 4 * i, getWord(from, 4 * i));
    for (uint32_t i = 0; i < layout->fieldCount; ++i) {
        if (!viewHas(form, view, i))
            continue;
        const FieldLayout& f = layout->fields[i];
        uint32_t n = getWord(from, f.lengthOffset);
        if (n > f.capacity)
            n = f.capacity;
        setWord(to, f.lengthOffset, n);
        memcpy(fieldBytes(to, f), fieldBytes(from, f), n);
    }
}
