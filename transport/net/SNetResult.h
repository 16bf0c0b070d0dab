#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace NetSDK {

// Result of the network layer.
enum class SNetResult : uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,
    NOT_SUPPORTED = 3,
    ADDRESS_ERROR = 4,
    CONNECTION_ERROR = 5,
    TIMEOUT = 6,
};

// The result of a Winsock error code; codes outside the fixed table are UNKNOWN.
SNetResult translateSocketError(int code);
// The calling thread's last Winsock code.
int lastSocketError();

} // namespace NetSDK
} // namespace VantrelFramework
