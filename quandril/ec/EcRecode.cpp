#include "quandril/ec/EcRecode.h"

namespace {

int bitOf(const BigNum* k, int j) {
    return int((k->words[j / 32] >> (j % 32)) & 1);
}

} // namespace

uint32_t EC_digitBufferSize(const BigNum* k) {
    return 2 * BigNum_bitLength(k) + 8;
}

int EC_recodeScalar(int8_t* digits, uint32_t* count, uint32_t* zeros, const BigNum* k, uint32_t width) {
    if (k->sign != 0 && !BigNum_isZero(k))
        return QD_ERR_INVALID_ARGUMENT;
    if (width == 0 || width > 7)
        return QD_ERR_INVALID_ARGUMENT; // digits must fit a signed byte
    uint32_t n = 0;
    uint32_t z = 0;
    int i = int(BigNum_bitLength(k)) - 1;
    int w = int(width);
    int c = 0;
    while (i >= 0) {
        if (w > i + 1)
            w = i + 1;
        // The window, read through the complement of the run that ended above it.
        const int negative = c;
        uint32_t v = 0;
        for (int b = 0; b < w; ++b)
            v = (v << 1) | uint32_t(bitOf(k, i - b) ^ c);
        i -= w;
        int cPrime = c;
        if (i >= 0 && bitOf(k, i) == 1 - c) {
            v += 1;
            cPrime = 1 - c;
        } else if (i == -1 && cPrime == 1) {
            v += 1;
        }
        int next = 0;
        uint32_t run = 0;
        bool end = false;
        if (i >= 0) {
            next = bitOf(k, i);
            while (i >= 0 && bitOf(k, i) == next) {
                ++run;
                --i;
            }
            end = i < 0;
        }
        const uint32_t thr = v >> w;
        uint32_t t = 0;
        while (v != 0 && (v & 1) == 0) {
            v >>= 1;
            ++t;
        }
        const uint32_t s = t + run;
        if (n != 0) {
            for (uint32_t u = v; u > thr; u >>= 1) {
                digits[n++] = 0;
                ++z;
            }
        }
        digits[n++] = int8_t(negative ? -int(v) : int(v));
        for (uint32_t j = 0; j < s; ++j) {
            digits[n++] = 0;
            ++z;
        }
        if (end && cPrime == 1)
            digits[n++] = -1;
        c = next;
    }
    *count = n;
    *zeros = z;
    return QD_OK;
}
