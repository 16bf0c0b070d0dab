#include "trisk/kmm/KeyTypes.h"

KmmForm kmm_formOfType(uint32_t typeAndFlags) {
    switch (kmm_typeOf(typeAndFlags)) {
    case 0x80:
    case 0x100:
    case 0x200:
    case 0x400:
    case 0x800:
        return KMM_FORM_SYMMETRIC;
    case 0x4000:
        return KMM_FORM_RSA;
    case 0x8000:
    case 0x10000:
        return KMM_FORM_EC;
    default:
        return KMM_FORM_NONE;
    }
}

uint32_t kmm_recordSize(KmmForm form) {
    switch (form) {
    case KMM_FORM_SYMMETRIC:
        return sizeof(TRISK_SYM_KEY);
    case KMM_FORM_RSA:
        return sizeof(TRISK_RSA_KEY);
    case KMM_FORM_EC:
        return sizeof(TRISK_EC_KEY);
    case KMM_FORM_SHORT_RSA:
        return sizeof(TRISK_SHORT_RSA_KEY);
    default:
        return 0;
    }
}
