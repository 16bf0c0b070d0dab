// The crypto layer's module object: the program's first user starts the layer, its last user
// finalises it (which also releases every key still in the key manager).
#pragma once

#include <cstdint>

#include "framework/sync/SModuleInitializer.h"

namespace VantrelFramework {
namespace TriskSDK {

class STriskModule : public SModuleObject<STriskModule> {
public:
    static bool initialize();
    static void terminate();
    static uint32_t& referenceCount();
};

} // namespace TriskSDK
} // namespace VantrelFramework
