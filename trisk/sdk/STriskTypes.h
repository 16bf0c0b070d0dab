// What the crypto session holders share: their result codes, the mapping record they pass to the
// layer (the process-wide records: STriskDefaults.h), and the sizes of their outputs.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

namespace VantrelFramework {
namespace TriskSDK {

using Inner::STriskMapping;

// The holders may use the crypto layer at all.
constexpr bool isEncryptionCompiledIn = true;

enum class STriskResult : uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,
    NOT_SUPPORTED = 3,
    INVALID_KEY = 4,
};

// 0: 128-bit key (192), 1: 256 bits (240), anything else 40 bits (16).
uint32_t keySizeCodeFor(uint32_t sizeSelector);
// A whole extra block when n is a multiple of 16.
uint32_t paddedCipherSize(uint32_t n);
STriskResult toTriskResult(TRISK_RV code);
// The layer's fixed text of the code, "unknown" for any other value.
const char* triskResultName(TRISK_RV code);
const char* triskSdkResultName(STriskResult result);

} // namespace TriskSDK
} // namespace VantrelFramework
