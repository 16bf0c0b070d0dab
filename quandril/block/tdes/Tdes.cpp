#include "quandril/block/tdes/Tdes.h"

#include "quandril/block/des/Des.h"

#include <cstring>

int tdes_keySchedule(uint32_t roundKeys[96], const uint8_t* key, uint32_t keyLength, int direction) {
    bool twoKey = keyLength == 16;
    uint32_t* first = roundKeys;
    uint32_t* second = roundKeys + 32;
    uint32_t* third = roundKeys + 64;
    if (direction >= 0) {
        des_keySchedule(first, key, 0, 1);
        des_keySchedule(second, key + 8, 15, -1);
        if (twoKey) {
            memcpy(third, first, 32 * sizeof(uint32_t));
        } else {
            des_keySchedule(third, key + 16, 0, 1);
        }
    } else {
        des_keySchedule(third, key, 15, -1);
        des_keySchedule(second, key + 8, 0, 1);
        if (twoKey) {
            memcpy(first, third, 32 * sizeof(uint32_t));
        } else {
            des_keySchedule(first, key + 16, 15, -1);
        }
    }
    return 0;
}

int tdes_cryptBlock(const uint32_t roundKeys[96], const uint8_t in[8], uint8_t out[8]) {
    des_cryptBlock(roundKeys, in, out);
    des_cryptBlock(roundKeys + 32, out, out);
    des_cryptBlock(roundKeys + 64, out, out);
    return 0;
}
