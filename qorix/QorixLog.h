#pragma once

#include "framework/log/SLogger.h"

namespace VantrelFramework {
namespace QORIXSDK {

// The QORIX layer's channel, "VF_QORIX_SDK".
inline SLogger* sdkLog() {
    static SLogChannel channel("VF_QORIX_SDK");
    return channel.logger();
}

} // namespace QORIXSDK
} // namespace VantrelFramework
