#pragma once

#include "framework/log/SLogger.h"

namespace VantrelFramework {
namespace QORIXSDK {

// The QORIX layer's channel, "VF_QORIX_SDK".
inline SLogger* sdkLog() {
    return getLogger("VF_QORIX_SDK");
}

} // namespace QORIXSDK
} // namespace VantrelFramework
