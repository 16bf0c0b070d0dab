#pragma once

#include <cstdint>

// Which platform family the program runs on, in the Windows form. Linux answers as the NT
// family; tests may pin another platform id.

constexpr uint32_t VER_PLATFORM_WIN32s = 0;
constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char szCSDVersion[128];
};

static_assert(sizeof(OSVERSIONINFOA) == 148, "the size the caller announces");

extern "C" {
// Nonzero on success; fails with ERROR_INVALID_PARAMETER unless dwOSVersionInfoSize is 148.
int32_t GetVersionExA(OSVERSIONINFOA* info);
}

namespace QxSystemVersion {

// The platform id that GetVersionExA reports from now on.
void setPlatformId(uint32_t platformId);

} // namespace QxSystemVersion
