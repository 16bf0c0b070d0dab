#include "framework/program/SModules.h"

namespace VantrelFramework {

uint32_t& SNetLayer::referenceCount() {
    static uint32_t count = 0;
    return count;
}

bool SNetLayer::initialize() {
    return true;
}

void SNetLayer::terminate() {}

uint32_t& SUSBLayer::referenceCount() {
    static uint32_t count = 0;
    return count;
}

} // namespace VantrelFramework
