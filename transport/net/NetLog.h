#pragma once

#include "framework/log/SLogger.h"

namespace VantrelFramework {
namespace NetSDK {

// The network layer's channel, "VF_NET_SDK".
SLogger* netLogger();

} // namespace NetSDK
} // namespace VantrelFramework
