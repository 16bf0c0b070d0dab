#include "platform/dl/SystemVersion.h"

#include "platform/win32/ErrorCodes.h"
#include "platform/win32/LastError.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<uint32_t> platformId{VER_PLATFORM_WIN32_NT};

} // namespace

int32_t GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr || info->dwOSVersionInfoSize != 148) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = platformId.load();
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    return 1;
}

namespace QxSystemVersion {

void setPlatformId(uint32_t id) {
    platformId.store(id);
}

} // namespace QxSystemVersion
