#include "platform/win32/ModulePath.h"

#include "platform/win32/LastError.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool readHostPath(std::string& path) {
    const char* overridden = std::getenv(kHostExecutableVariable);
    if (overridden != nullptr && overridden[0] != '\0') {
        path = overridden;
        return true;
    }
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            path = buffer;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size) {
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path;
    if (!readHostPath(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<uint32_t>(path.size());
}
