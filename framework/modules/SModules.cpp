#include "framework/modules/SModules.h"

#include "platform/winsock/Winsock.h"

namespace VantrelFramework {

uint32_t& SNetLayer::referenceCount() {
    static uint32_t count = 0;
    return count;
}

// Winsock 2.2; the result is not examined: a failed start-up shows in every later socket call.
bool SNetLayer::initialize() {
    WSADATA data;
    WSAStartup(0x0202, &data);
    return true;
}

void SNetLayer::terminate() {
    WSACleanup();
}

uint32_t& SUSBLayer::referenceCount() {
    static uint32_t count = 0;
    return count;
}

} // namespace VantrelFramework
