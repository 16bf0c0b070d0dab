#pragma once

#include "platform/handles/Handles.h"

#include <utility>

namespace VantrelFramework {

// Traits: the handle type, its invalid value and its close function.
struct SSocketTraits {
    using HandleType = SOCKET;
    static HandleType invalidValue() { return INVALID_SOCKET; }
    static void close(HandleType handle) { ::closesocket(handle); }
};

struct SAddrInfoTraits {
    using HandleType = addrinfo*;
    static HandleType invalidValue() { return nullptr; }
    static void close(HandleType handle) { Winsock::freeaddrinfo(handle); }
};

struct SModuleTraits {
    using HandleType = HMODULE;
    static HandleType invalidValue() { return nullptr; }
    static void close(HandleType handle) { ::FreeLibrary(handle); }
};

struct SFileTraits {
    using HandleType = HANDLE;
    static HandleType invalidValue() { return INVALID_HANDLE_VALUE; }
    static void close(HandleType handle) { ::CloseHandle(handle); }
};

struct SEventTraits {
    using HandleType = HANDLE;
    static HandleType invalidValue() { return nullptr; }
    static void close(HandleType handle) { ::CloseHandle(handle); }
};

struct SDevInfoTraits {
    using HandleType = HDEVINFO;
    static HandleType invalidValue() { return reinterpret_cast<HDEVINFO>(static_cast<intptr_t>(-1)); }
    static void close(HandleType handle) { ::SetupDiDestroyDeviceInfoList(handle); }
};

struct SRegKeyTraits {
    using HandleType = HKEY;
    static HandleType invalidValue() { return reinterpret_cast<HKEY>(static_cast<intptr_t>(-1)); }
    static void close(HandleType handle) { ::RegCloseKey(handle); }
};

struct SGlobalMemTraits {
    using HandleType = HGLOBAL;
    static HandleType invalidValue() { return nullptr; }
    static void close(HandleType handle) { ::GlobalFree(handle); }
};

// Sole owner of one platform handle; closes it exactly once.
template <class Traits>
class SHandleHolder : private Traits {
public:
    using HandleType = typename Traits::HandleType;

    SHandleHolder()
        : handle(Traits::invalidValue()) {}
    explicit SHandleHolder(HandleType raw)
        : handle(raw) {}
    SHandleHolder(SHandleHolder&& other) noexcept
        : handle(other.release()) {}
    SHandleHolder& operator=(SHandleHolder&& other) noexcept {
        moveFrom(other);
        return *this;
    }
    SHandleHolder(const SHandleHolder&) = delete;
    SHandleHolder& operator=(const SHandleHolder&) = delete;

    ~SHandleHolder() { close(); }

    void close() {
        if (isValid()) {
            Traits::close(handle);
            handle = Traits::invalidValue();
        }
    }

    void reset(HandleType raw) {
        close();
        handle = raw;
    }

    HandleType release() {
        HandleType raw = handle;
        handle = Traits::invalidValue();
        return raw;
    }

    void moveFrom(SHandleHolder& other) {
        // The temporary closes what this holder held before, after the exchange.
        SHandleHolder temporary(other.release());
        std::swap(temporary.handle, handle);
    }

    HandleType* get() { return &handle; }
    // The handle value itself.
    HandleType value() const { return handle; }
    bool isValid() const { return handle != Traits::invalidValue(); }

private:
    HandleType handle;
};

using SSocketHolder = SHandleHolder<SSocketTraits>;
using SAddrInfoHolder = SHandleHolder<SAddrInfoTraits>;
using SModuleHolder = SHandleHolder<SModuleTraits>;
using SFileHolder = SHandleHolder<SFileTraits>;
using SEventHolder = SHandleHolder<SEventTraits>;
using SDevInfoHolder = SHandleHolder<SDevInfoTraits>;
using SRegKeyHolder = SHandleHolder<SRegKeyTraits>;
using SGlobalMemHolder = SHandleHolder<SGlobalMemTraits>;

inline SSocketHolder makeSocketHolder(SOCKET raw) {
    return SSocketHolder(raw);
}
inline SAddrInfoHolder makeAddrInfoHolder(addrinfo* raw) {
    return SAddrInfoHolder(raw);
}
inline SModuleHolder makeModuleHolder(HMODULE raw) {
    return SModuleHolder(raw);
}
inline SFileHolder makeFileHolder(HANDLE raw) {
    return SFileHolder(raw);
}
inline SEventHolder makeEventHolder(HANDLE raw) {
    return SEventHolder(raw);
}
inline SDevInfoHolder makeDevInfoHolder(HDEVINFO raw) {
    return SDevInfoHolder(raw);
}
inline SRegKeyHolder makeRegKeyHolder(HKEY raw) {
    return SRegKeyHolder(raw);
}
inline SGlobalMemHolder makeGlobalMemHolder(HGLOBAL raw) {
    return SGlobalMemHolder(raw);
}

} // namespace VantrelFramework
