#pragma once

// Reader of integer settings from an INI file.

#include "platform/win32/LastError.h"
#include "platform/win32/Profile.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace VantrelFramework {

template <typename Char>
struct PreferencesStorageTraits;

template <>
struct PreferencesStorageTraits<char> {
    // Longest section or key name the reader accepts.
    static constexpr uint32_t kMaxNameLength = 260;

    // Stand-ins of the platform's pointer probes: a null pointer is what they can tell.
    static bool isBadStringPtr(const char* text, uint32_t) { return text == nullptr; }
    static bool isBadWritePtr(const void* target, uint32_t) { return target == nullptr; }
    static uint32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                                         const char* fileName) {
        return GetPrivateProfileIntA(section, key, defaultValue, fileName);
    }
    static uint32_t length(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }
    static char* copy(char* target, const char* text) { return std::strcpy(target, text); }
};

template <typename Char, typename Traits = PreferencesStorageTraits<Char>>
class TPreferencesStorage {
public:
    // A key holding this value is told from an absent key by a second read.
    static constexpr int32_t kAbsentSentinel = 6844;
    static constexpr uint32_t kErrorNoFile = 13;
    static constexpr uint32_t kErrorBadArgument = 87;

    explicit TPreferencesStorage(const Char* path)
        : lastError(0)
        , fileName(nullptr) {
        if (path != nullptr) {
            fileName = new (std::nothrow) Char[Traits::length(path) + 1];
            if (fileName != nullptr)
                Traits::copy(fileName, path);
        }
    }
    virtual ~TPreferencesStorage() { delete[] fileName; }
    TPreferencesStorage(const TPreferencesStorage&) = delete;
    TPreferencesStorage& operator=(const TPreferencesStorage&) = delete;

    bool isOpen() {
        if (fileName != nullptr && fileName[0] != 0)
            return true;
        lastError = kErrorNoFile;
        return false;
    }

    // True when the key is present; then out receives its value. An absent key leaves out and
    // lastError as they were.
    bool getInt(const Char* section, const Char* key, int32_t* out) {
        if (!isOpen())
            return false;
        if (Traits::isBadStringPtr(section, Traits::kMaxNameLength) ||
            Traits::isBadStringPtr(key, Traits::kMaxNameLength) ||
            Traits::isBadWritePtr(out, sizeof(int32_t))) {
            lastError = kErrorBadArgument;
            return false;
        }
        int32_t value =
            static_cast<int32_t>(Traits::getPrivateProfileInt(section, key, kAbsentSentinel, fileName));
        if (value == kAbsentSentinel && Traits::getPrivateProfileInt(section, key, 0, fileName) == 0)
            return false;
        lastError = GetLastError();
        *out = value;
        return true;
    }

    uint32_t getLastError() const { return lastError; }
    const Char* getFileName() const { return fileName; }

protected:
    uint32_t lastError;
    Char* fileName;
};

} // namespace VantrelFramework
