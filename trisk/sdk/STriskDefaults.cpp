// The crypto sessions' mapping records for programs without the plug-in. In the plug-in they
// are built with the program's other static objects (program/), and this unit stays out of the
// link.

#include "trisk/sdk/STriskDefaults.h"

namespace VantrelFramework {
namespace TriskSDK {

const STriskMapping defaultAsymmetricMapping(TRISK_TYPE_ASYMMETRIC, TRISK_ALG_ECDH, 0, 0, 208,
                                             TRISK_ENGINE_CORE);
const STriskMapping derivedKeyMapping(TRISK_TYPE_CIPHER, TRISK_ALG_AES, TRISK_MODE_CBC, TRISK_PAD_PKCS, 192,
                                      TRISK_ENGINE_CORE);
const STriskMapping symmetricUnwrapMapping(TRISK_TYPE_CIPHER, TRISK_ALG_AES, TRISK_MODE_CBC, TRISK_PAD_PKCS,
                                           192, TRISK_ENGINE_CORE);

} // namespace TriskSDK
} // namespace VantrelFramework
