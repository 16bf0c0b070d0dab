#include "framework/text/TextConversion.h"

#include <cmath>
#include <cstdlib>

namespace VantrelFramework {

// ---- code page ("C": one byte is one unit of the same value) ----

int32_t mbsToWcs(char16_t* target, const char* source, uint32_t count) {
    if (source == nullptr || count == 0) {
        return -1;
    }
    if (target == nullptr) {
        return static_cast<int32_t>(SString::rawLength(source));
    }
    uint32_t i = 0;
    for (; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(source[i]);
        target[i] = byte;
        if (byte == 0) {
            break;
        }
    }
    return static_cast<int32_t>(i);
}

int32_t wcsToMbs(char* target, const char16_t* source, uint32_t count) {
    if (source == nullptr || count == 0) {
        return -1;
    }
    if (target == nullptr) {
        uint32_t n = 0;
        for (; source[n] != 0; ++n) {
            if (source[n] > 0xFF) {
                return -1;
            }
        }
        return static_cast<int32_t>(n);
    }
    uint32_t i = 0;
    for (; i < count; ++i) {
        const char16_t unit = source[i];
        if (unit > 0xFF) {
            return -1;
        }
        target[i] = static_cast<char>(unit);
        if (unit == 0) {
            break;
        }
    }
    return static_cast<int32_t>(i);
}

bool multiByteToWide(SWideString& string, const char* text, uint32_t length) {
    int32_t size;
    if (text != nullptr && length != 0 && text[length - 1] == 0) {
        size = mbsToWcs(nullptr, text, length);
    } else {
        // The text may not be terminated within its length: measure a terminated copy.
        SString copy;
        if (text != nullptr && length != 0) {
            copy.setText(text, length);
        }
        size = mbsToWcs(nullptr, copy.cString(), length);
    }
    // An empty text has nothing to convert, and the guard refuses a count of 0.
    if (size <= 0) {
        return false;
    }
    char16_t* buffer = string.buffer(static_cast<uint32_t>(size) + 1, 0);
    if (buffer == nullptr) {
        return false;
    }
    if (mbsToWcs(buffer, text, static_cast<uint32_t>(size)) < 0) {
        return false;
    }
    buffer[size] = 0;
    return true;
}

bool multiByteToWide(SWideString& string, const char* text) {
    const uint32_t length = text == nullptr ? 0 : SString::rawLength(text) + 1;
    return multiByteToWide(string, text, length);
}

bool wideToMultiByte(SString& string, const char16_t* text, uint32_t length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    uint32_t size = 0;
    for (; size < length && text[size] != 0; ++size) {
        if (text[size] > 0xFF) {
            return false;
        }
    }
    if (size == 0 || size == UINT32_MAX) {
        return false;
    }
    char* buffer = string.buffer(size + 1, 0);
    if (buffer == nullptr) {
        return false;
    }
    if (wcsToMbs(buffer, text, size) < 0) {
        return false;
    }
    buffer[size] = 0;
    return true;
}

bool wideToMultiByte(SString& string, const char16_t* text) {
    return wideToMultiByte(string, text, SWideString::rawLength(text));
}

// ---- UTF-8 and wide strings (the wide character is UTF-16) ----

bool utf8ToWide(SWideString& string, const char* text, uint32_t length) {
    if (length == 0) {
        string.clear();
        return true;
    }
    if (text == nullptr || length == UINT32_MAX) {
        string.clear();
        return false;
    }
    char16_t* buffer = string.buffer(length + 1, 0);
    if (buffer == nullptr) {
        string.clear();
        return false;
    }
    const uint8_t* src = reinterpret_cast<const uint8_t*>(text);
    char16_t* tgt = buffer;
    if (utf8ToUtf16(&src, src + length, &tgt, buffer + length, 0) != SUtfResult::SUCCESS) {
        string.clear();
        return false;
    }
    *tgt = 0;
    if (tgt == buffer) {
        string.clear();
    }
    return true;
}

bool utf8ToWide(SWideString& string, const char* text) {
    return utf8ToWide(string, text, SString::rawLength(text));
}

bool wideToUtf8(SString& string, const char16_t* text, uint32_t length) {
    if (length == 0) {
        string.clear();
        return true;
    }
    // Three bytes per unit covers every character; a pair takes four for its two units.
    if (text == nullptr || length > (UINT32_MAX - 2) / 3) {
        string.clear();
        return false;
    }
    const uint32_t room = 3 * length + 2;
    char* buffer = string.buffer(room, 0);
    if (buffer == nullptr) {
        string.clear();
        return false;
    }
    const char16_t* src = text;
    uint8_t* start = reinterpret_cast<uint8_t*>(buffer);
    uint8_t* tgt = start;
    if (utf16ToUtf8(&src, text + length, &tgt, start + room - 1, 0) != SUtfResult::SUCCESS) {
        string.clear();
        return false;
    }
    *tgt = 0;
    if (tgt == start) {
        string.clear();
    }
    return true;
}

bool wideToUtf8(SString& string, const char16_t* text) {
    return wideToUtf8(string, text, SWideString::rawLength(text));
}

// ---- numbers ----

namespace {

int digitValue(uint32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// A failure reads as 0, so the callers need only the value.
template <typename Ch>
uint32_t parseNumber(const Ch* text, uint32_t length, uint8_t radix, bool allowSign, uint32_t limit,
                     bool& negative) {
    negative = false;
    if (text == nullptr || radix == 0 || radix > 16) {
        return 0;
    }
    uint32_t i = 0;
    if (allowSign && text[0] == '-') {
        negative = true;
        i = 1;
    }
    uint64_t value = 0;
    for (;; ++i) {
        if (length != 0) {
            if (i >= length) {
                break;
            }
        } else if (text[i] == 0) {
            break;
        }
        const int digit = digitValue(static_cast<uint32_t>(text[i]));
        // A digit that the radix does not have ends the number like any other character.
        if (digit < 0 || digit >= radix) {
            return 0;
        }
        value = value * radix + static_cast<uint32_t>(digit);
        if (value > limit) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

template <typename Ch>
int32_t parseSignedNumber(const Ch* text, uint32_t length, uint8_t radix) {
    bool negative;
    const uint32_t value = parseNumber(text, length, radix, true, 2147483647u, negative);
    return negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
}

} // namespace

uint32_t parseUnsigned(const char* text, uint32_t length, uint8_t radix) {
    bool negative;
    return parseNumber(text, length, radix, false, UINT32_MAX, negative);
}

uint32_t parseUnsignedW(const char16_t* text, uint32_t length, uint8_t radix) {
    bool negative;
    return parseNumber(text, length, radix, false, UINT32_MAX, negative);
}

int32_t parseSigned(const char* text, uint32_t length, uint8_t radix) {
    return parseSignedNumber(text, length, radix);
}

int32_t parseSignedW(const char16_t* text, uint32_t length, uint8_t radix) {
    return parseSignedNumber(text, length, radix);
}

bool parseDouble(const char* text, double& value) {
    if (text == nullptr) {
        value = 0.0;
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text, &end);
    if (end == text) {
        return false;
    }
    return !std::isinf(value);
}

} // namespace VantrelFramework
