// The mapping records that the crypto session holders pass to the layer. They are built with the
// program's static objects (program/); programs without the plug-in get them from
// STriskDefaults.cpp.
#pragma once

#include "trisk/sdk/STriskTypes.h"

namespace VantrelFramework {
namespace TriskSDK {

// ECDH on the 160-bit curve: key pairs, public-key images, the check of wrap and derive.
extern const STriskMapping defaultAsymmetricMapping;
// AES-CBC with PKCS padding for a derived key; the key-size code is replaced per key.
extern const STriskMapping derivedKeyMapping;
// The same for raw symmetric key bytes imported.
extern const STriskMapping symmetricUnwrapMapping;

} // namespace TriskSDK
} // namespace VantrelFramework
