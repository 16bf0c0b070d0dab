#include "trisk/keys/KeyImages.h"

#include <cstddef>
#include <cstring>

namespace {

const uint32_t ecWords[6] = {0, 4, 8, 12, 88, 164};
const uint32_t ecFieldCapacity = 72;

uint32_t rsaWordOffset(uint32_t i) {
    return i < 2 ? 4 * i : 8 + (i - 2) * uint32_t(sizeof(TRISK_KEY_NUMBER));
}

void putBe(uint8_t* out, uint32_t w) {
    out[0] = uint8_t(w >> 24);
    out[1] = uint8_t(w >> 16);
    out[2] = uint8_t(w >> 8);
    out[3] = uint8_t(w);
}

uint32_t getBe(const uint8_t* in) {
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}

template <typename Field>
void putField(uint8_t* out, uint32_t lengthOffset, const Field& field) {
    const uint32_t n = field.length <= sizeof(field.value) ? field.length : uint32_t(sizeof(field.value));
    putBe(out + lengthOffset, n);
    memcpy(out + lengthOffset + 4, field.value, n);
}

static_assert(offsetof(TRISK_EC_KEY, d) == 12 && offsetof(TRISK_EC_KEY, x) == 88 &&
                  offsetof(TRISK_EC_KEY, y) == 164,
              "EC record layout");
static_assert(offsetof(TRISK_RSA_KEY, d) == 8 && offsetof(TRISK_RSA_KEY, e) == 524 &&
                  offsetof(TRISK_RSA_KEY, n) == 1040,
              "RSA record layout");

} // namespace

void trisk_ecImageOut(const TRISK_EC_KEY& record, uint8_t out[TRISK_EC_IMAGE_SIZE]) {
    memset(out, 0, TRISK_EC_IMAGE_SIZE);
    putBe(out + 0, record.keyId);
    putBe(out + 4, record.typeAndFlags);
    putBe(out + 8, record.curve);
    putField(out, 12, record.d);
    putField(out, 88, record.x);
    putField(out, 164, record.y);
}

void trisk_rsaImageOut(const TRISK_RSA_KEY& record, uint8_t out[TRISK_RSA_IMAGE_SIZE]) {
    memset(out, 0, TRISK_RSA_IMAGE_SIZE);
    putBe(out + 0, record.keyId);
    putBe(out + 4, record.typeAndFlags);
    putField(out, rsaWordOffset(2), record.d);
    putField(out, rsaWordOffset(3), record.e);
    putField(out, rsaWordOffset(4), record.n);
    for (uint32_t i = 0; i < 5; ++i)
        putField(out, rsaWordOffset(5 + i), record.further[i]);
}

bool trisk_ecImageValid(const uint8_t image[TRISK_EC_IMAGE_SIZE]) {
    for (uint32_t i = 3; i < 6; ++i)
        if (getBe(image + ecWords[i]) > ecFieldCapacity)
            return false;
    return true;
}

bool trisk_rsaImageValid(const uint8_t image[TRISK_RSA_IMAGE_SIZE]) {
    for (uint32_t i = 2; i < 10; ++i)
        if (getBe(image + rsaWordOffset(i)) > 512)
            return false;
    return true;
}

void trisk_ecImageToHost(uint8_t image[TRISK_EC_IMAGE_SIZE]) {
    for (uint32_t offset : ecWords) {
        const uint32_t w = getBe(image + offset);
        memcpy(image + offset, &w, 4);
    }
}

void trisk_rsaImageToHost(uint8_t image[TRISK_RSA_IMAGE_SIZE]) {
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t w = getBe(image + rsaWordOffset(i));
        memcpy(image + rsaWordOffset(i), &w, 4);
    }
}
