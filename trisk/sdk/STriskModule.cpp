#include "trisk/sdk/STriskModule.h"

#include "trisk/TriskApi.h"
#include "trisk/session/TriskSessions.h"

namespace VantrelFramework {
namespace TriskSDK {

bool STriskModule::initialize() {
    return C_Initialize() == TRISK_OK;
}

void STriskModule::terminate() {
    C_Finalize();
}

uint32_t& STriskModule::referenceCount() {
    static uint32_t count = 0;
    return count;
}

} // namespace TriskSDK
} // namespace VantrelFramework
