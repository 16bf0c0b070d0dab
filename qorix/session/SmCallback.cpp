#include "qorix/session/SmCallback.h"

namespace VantrelFramework {
namespace QORIXSDK {

bool SmCallback::shouldContinue(const Common::SCallbackInfo&) {
    if (stopRequested != 0) {
        stopRequested = 0;
        return false;
    }
    return true;
}

} // namespace QORIXSDK
} // namespace VantrelFramework
