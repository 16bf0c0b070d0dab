#pragma once

#include <cstdint>

// The system's random source, as the cryptography API offers it.
using NTSTATUS = int32_t;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr uint32_t BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x00000002;

extern "C" {
// Fills buffer with size random bytes. Only the system-preferred generator is offered: the
// algorithm must be null and the flags BCRYPT_USE_SYSTEM_PREFERRED_RNG.
NTSTATUS BCryptGenRandom(void* algorithm, uint8_t* buffer, uint32_t size, uint32_t flags);
}
