#include "platform/handles/Handles.h"

#include "platform/handles/PlatformObject.h"
#include "platform/win32/LastError.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

namespace {

int32_t destroyOrFail(void* handle) {
    if (qxDestroyObject(handle))
        return 1;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

bool isPredefinedKey(HKEY key) {
    // HKEY_CLASSES_ROOT .. HKEY_CURRENT_USER_LOCAL_SETTINGS
    uintptr_t v = reinterpret_cast<uintptr_t>(key) & 0xFFFFFFFFu;
    return v >= 0x80000000u && v <= 0x80000007u;
}

} // namespace

int32_t CloseHandle(HANDLE handle) {
    return destroyOrFail(handle);
}

int closesocket(SOCKET socket) {
    if (socket < 0 || ::close(socket) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return 0;
}

int32_t FreeLibrary(HMODULE module) {
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}

int32_t SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    return destroyOrFail(set);
}

int32_t RegCloseKey(HKEY key) {
    if (isPredefinedKey(key))
        return static_cast<int32_t>(ERROR_SUCCESS);
    return qxDestroyObject(key) ? static_cast<int32_t>(ERROR_SUCCESS)
                                : static_cast<int32_t>(ERROR_INVALID_HANDLE);
}

namespace {

// Live global blocks, so a second free fails instead of freeing twice.
struct GlobalBlocks {
    std::mutex mutex;
    std::unordered_set<void*> live;
};

GlobalBlocks& globalBlocks() {
    static GlobalBlocks* blocks = new GlobalBlocks;
    return *blocks;
}

} // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT)
        std::memset(memory, 0, bytes);
    GlobalBlocks& blocks = globalBlocks();
    std::lock_guard<std::mutex> guard(blocks.mutex);
    blocks.live.insert(memory);
    return memory;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block)
        return nullptr;
    GlobalBlocks& blocks = globalBlocks();
    {
        std::lock_guard<std::mutex> guard(blocks.mutex);
        if (blocks.live.erase(block) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
    }
    std::free(block);
    return nullptr;
}
