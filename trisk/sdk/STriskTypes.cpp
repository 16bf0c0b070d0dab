#include "trisk/sdk/STriskTypes.h"

#include "trisk/session/TriskResult.h"
namespace VantrelFramework {
namespace TriskSDK {

uint32_t keySizeCodeFor(uint32_t sizeSelector) {
    switch (sizeSelector) {
    case 0:
        return 192;
    case 1:
        return 240;
    default:
        return 16;
    }
}

uint32_t paddedCipherSize(uint32_t n) {
    return (n / 16 + 1) * 16;
}

STriskResult toTriskResult(TRISK_RV code) {
    switch (code) {
    case TRISK_OK:
        return STriskResult::SUCCESS;
    case TRISK_FUNCTION_NOT_SUPPORTED:
        return STriskResult::NOT_SUPPORTED;
    case TRISK_KEY_SIZE_INVALID:
        return STriskResult::INVALID_KEY;
    default:
        return STriskResult::UNKNOWN;
    }
}

const char* triskResultName(TRISK_RV code) {
    return trisk_rvText(code);
}

const char* triskSdkResultName(STriskResult result) {
    switch (result) {
    case STriskResult::SUCCESS:
        return "SUCCESS";
    case STriskResult::UNKNOWN:
        return "UNKNOWN";
    case STriskResult::MISUSE:
        return "MISUSE";
    case STriskResult::NOT_SUPPORTED:
        return "NOT_SUPPORTED";
    case STriskResult::INVALID_KEY:
        return "INVALID_KEY";
    }
    return "UNDEFINED";
}

} // namespace TriskSDK
} // namespace VantrelFramework
