#pragma once

#include "framework/sync/SModuleInitializer.h"

#include <cstdint>

namespace VantrelFramework {

// The network layer: Winsock start-up on Windows; sockets need none on Linux.
struct SNetLayer {
    static uint32_t& referenceCount();
    static bool initialize();
    static void terminate();
};

// The USB layer starts nothing.
struct SUSBLayer {
    static uint32_t& referenceCount();
    static bool initialize() { return true; }
    static void terminate() {}
};

class SNetModule : public SModuleObject<SNetLayer> {};
class SUSBModule : public SModuleObject<SUSBLayer> {};

} // namespace VantrelFramework
