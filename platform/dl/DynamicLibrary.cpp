#include "platform/dl/DynamicLibrary.h"

#include "platform/win32/LastError.h"
#include "platform/win32/ModulePath.h"

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

bool endsWithDll(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".dll";
}

// "a.dll" and "a" become "liba.so"; a name with another extension is taken as it is.
std::string sharedObjectName(const std::string& base) {
    if (endsWithDll(base))
        return "lib" + base.substr(0, base.size() - 4) + ".so";
    if (base.find('.') == std::string::npos)
        return "lib" + base + ".so";
    return base;
}

std::string hostFolder() {
    std::vector<char> path(1024);
    for (;;) {
        uint32_t n = GetModuleFileNameA(nullptr, path.data(), static_cast<uint32_t>(path.size()));
        if (n == 0)
            return std::string();
        if (n < path.size())
            break;
        if (path.size() >= (1u << 20))
            return std::string();
        path.resize(path.size() * 2);
    }
    std::string text(path.data());
    size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

HMODULE openFile(const std::string& file) {
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

HMODULE LoadLibraryA(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name(fileName);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    HMODULE module = nullptr;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        module = openFile(name.substr(0, slash + 1) + sharedObjectName(name.substr(slash + 1)));
    } else {
        std::string file = sharedObjectName(name);
        std::string folder = hostFolder();
        if (!folder.empty())
            module = openFile(folder + file);
        if (module == nullptr)
            module = openFile(file);
    }
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = procName != nullptr ? dlsym(module, procName) : nullptr;
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

int32_t GetModuleHandleExA(uint32_t flags, const char* moduleName, HMODULE* module) {
    const uint32_t known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                           GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    if (module != nullptr)
        *module = nullptr;
    if (module == nullptr || moduleName == nullptr || (flags & ~known) != 0 ||
        (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (dladdr(moduleName, &info) == 0 || info.dli_fname == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // Only a module that is already loaded: this never loads one.
    int mode = RTLD_LAZY | RTLD_NOLOAD;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0)
        mode |= RTLD_NODELETE;
    HMODULE handle = dlopen(info.dli_fname, mode);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if ((flags & (GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) != 0)
        dlclose(handle);
    *module = handle;
    return 1;
}
