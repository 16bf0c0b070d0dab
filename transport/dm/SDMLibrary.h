#pragma once

#include <cstdint>

// The host's device-manager library: plain exported functions with integer results, nonzero
// meaning success; after a failure the library leaves its reason in the last error.

namespace VantrelFramework {
namespace Common {
namespace DM {

extern "C" {
// select, port number, first id, second id, writable zero-terminated identity text.
typedef int32_t (*DeviceOpenFunc)(int32_t select, int32_t port, uint32_t firstId, uint32_t secondId,
                                  char* id);
typedef int32_t (*DeviceCloseFunc)(int32_t port);
typedef int32_t (*DeviceReadFunc)(uint8_t* buffer, uint32_t size, uint32_t* received);
typedef int32_t (*DeviceWriteFunc)(const uint8_t* data, uint32_t length, uint32_t* written);
// The result means nothing.
typedef int32_t (*SetDeviceTimeoutFunc)(uint32_t timeoutMs);
typedef int32_t (*PortAcquireFunc)(uint32_t flags);
typedef int32_t (*PortReleaseFunc)(uint32_t flags);
}

// The library used when a description names none.
constexpr const char* kDefaultDMLibrary = "vtdevm.dll";
// The port number that every open and close names.
constexpr int32_t kDMPortNumber = 4;

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
