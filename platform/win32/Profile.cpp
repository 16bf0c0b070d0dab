#include "platform/win32/Profile.h"

#include "platform/win32/ErrorCodes.h"
#include "platform/win32/LastError.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

void trim(const char*& begin, const char*& end) {
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
}

bool sameName(const char* begin, const char* end, const char* name) {
    size_t length = static_cast<size_t>(end - begin);
    return std::strlen(name) == length && strncasecmp(begin, name, length) == 0;
}

// The key's value text, or false when it is not there.
bool findValue(const char* text, size_t length, const char* section, const char* key, std::string& value) {
    const char* p = text;
    const char* end = text + length;
    if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    bool inSection = false;
    bool sectionSeen = false;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (lineEnd == nullptr)
            lineEnd = end;
        const char* begin = p;
        const char* stop = lineEnd;
        p = lineEnd < end ? lineEnd + 1 : end;
        trim(begin, stop);
        if (begin == stop || *begin == ';')
            continue;
        if (*begin == '[') {
            if (sectionSeen && inSection)
                return false; // the first section of that name is the one read
            const char* close =
                static_cast<const char*>(std::memchr(begin, ']', static_cast<size_t>(stop - begin)));
            const char* nameBegin = begin + 1;
            const char* nameEnd = close != nullptr ? close : stop;
            trim(nameBegin, nameEnd);
            inSection = sameName(nameBegin, nameEnd, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const char* equals =
            static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(stop - begin)));
        if (equals == nullptr)
            continue;
        const char* keyEnd = equals;
        const char* keyBegin = begin;
        trim(keyBegin, keyEnd);
        if (!sameName(keyBegin, keyEnd, key))
            continue;
        const char* valueBegin = equals + 1;
        const char* valueEnd = stop;
        trim(valueBegin, valueEnd);
        if (valueEnd - valueBegin >= 2 && (*valueBegin == '"' || *valueBegin == '\'') &&
            valueEnd[-1] == *valueBegin) {
            ++valueBegin;
            --valueEnd;
        }
        value.assign(valueBegin, valueEnd);
        return true;
    }
    return false;
}

uint32_t valueToInt(const std::string& value) {
    const char* p = value.c_str();
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    uint32_t result = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2;; ++p) {
            unsigned digit;
            if (*p >= '0' && *p <= '9')
                digit = static_cast<unsigned>(*p - '0');
            else if (*p >= 'a' && *p <= 'f')
                digit = static_cast<unsigned>(*p - 'a' + 10);
            else if (*p >= 'A' && *p <= 'F')
                digit = static_cast<unsigned>(*p - 'A' + 10);
            else
                break;
            result = result * 16u + digit;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p)
            result = result * 10u + static_cast<unsigned>(*p - '0');
    }
    return negative ? 0u - result : result;
}

} // namespace

uint32_t qxProfileIntFromText(const char* text, size_t length, const char* section, const char* key,
                              int32_t defaultValue) {
    std::string value;
    if (text == nullptr || section == nullptr || key == nullptr ||
        !findValue(text, length, section, key, value) || value.empty())
        return static_cast<uint32_t>(defaultValue);
    return valueToInt(value);
}

uint32_t GetPrivateProfileIntA(const char* section, const char* key, int32_t defaultValue,
                               const char* fileName) {
    if (section == nullptr || key == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<uint32_t>(defaultValue);
    }
    FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return static_cast<uint32_t>(defaultValue);
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    std::fclose(file);
    SetLastError(ERROR_SUCCESS);
    return qxProfileIntFromText(text.data(), text.size(), section, key, defaultValue);
}
