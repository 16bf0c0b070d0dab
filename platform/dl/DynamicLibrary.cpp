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
