#include "framework/text/TextConversion.h"

namespace VantrelFramework {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kMaxLegal = 0x10FFFF;
constexpr uint32_t kHighFirst = 0xD800;
constexpr uint32_t kHighLast = 0xDBFF;
constexpr uint32_t kLowFirst = 0xDC00;
constexpr uint32_t kLowLast = 0xDFFF;

// Trailing bytes by lead byte: 0x00-0xBF 0, 0xC0-0xDF 1, 0xE0-0xEF 2, 0xF0-0xF7 3,
// 0xF8-0xFB 4, 0xFC-0xFF 5.
uint32_t trailingBytes(uint8_t lead) {
    if (lead < 0xC0) {
        return 0;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    if (lead < 0xFC) {
        return 4;
    }
    return 5;
}

// What the sum of the shifted bytes carries from the lead and continuation marks.
const uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
const uint8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

bool isSurrogate(uint32_t ch) {
    return ch >= kHighFirst && ch <= kLowLast;
}

bool isLegal(const uint8_t* source, uint32_t length) {
    if (length < 1 || length > 4) {
        return false;
    }
    uint8_t a;
    if (length == 4) {
        a = source[3];
        if (a < 0x80 || a > 0xBF) {
            return false;
        }
    }
    if (length >= 3) {
        a = source[2];
        if (a < 0x80 || a > 0xBF) {
            return false;
        }
    }
    if (length >= 2) {
        a = source[1];
        // Every continuation byte lies in 0x80-0xBF, also after 0xED and 0xF4; otherwise a
        // plain character would be swallowed into the sequence.
        if (a < 0x80 || a > 0xBF) {
            return false;
        }
        switch (source[0]) {
        case 0xE0:
            if (a < 0xA0) {
                return false;
            }
            break;
        case 0xED:
            if (a > 0x9F) {
                return false;
            }
            break;
        case 0xF0:
            if (a < 0x90) {
                return false;
            }
            break;
        case 0xF4:
            if (a > 0x8F) {
                return false;
            }
            break;
        default:
            if (a < 0x80) {
                return false;
            }
        }
    }
    if (source[0] >= 0x80 && source[0] < 0xC2) {
        return false;
    }
    return source[0] <= 0xF4;
}

uint32_t utf8Length(uint32_t ch) {
    if (ch < 0x80) {
        return 1;
    }
    if (ch < 0x800) {
        return 2;
    }
    if (ch < 0x10000) {
        return 3;
    }
    return 4;
}

void writeUtf8(uint8_t* target, uint32_t ch, uint32_t bytes) {
    for (uint32_t i = bytes - 1; i > 0; --i) {
        target[i] = static_cast<uint8_t>((ch & 0x3F) | 0x80);
        ch >>= 6;
    }
    target[0] = static_cast<uint8_t>(ch | kFirstByteMark[bytes]);
}

uint32_t decodeUtf8(const uint8_t* source, uint32_t extra) {
    uint32_t ch = 0;
    for (uint32_t i = 0; i <= extra; ++i) {
        if (i != 0) {
            ch <<= 6;
        }
        ch += source[i];
    }
    return ch - kOffsets[extra];
}

// One UTF-16 character: returns false with the result set when the source stops here.
bool readUtf16(const char16_t*& src, const char16_t* end, int lenient, uint32_t& ch, SUtfResult& result) {
    const char16_t* start = src;
    ch = *src++;
    if (ch >= kHighFirst && ch <= kHighLast) {
        if (src >= end) {
            src = start;
            result = SUtfResult::SOURCE_EXHAUSTED;
            return false;
        }
        const uint32_t low = *src;
        if (low >= kLowFirst && low <= kLowLast) {
            ch = ((ch - kHighFirst) << 10) + (low - kLowFirst) + 0x10000;
            ++src;
        } else if (!lenient) {
            src = start;
            result = SUtfResult::SOURCE_ILLEGAL;
            return false;
        }
    } else if (!lenient && ch >= kLowFirst && ch <= kLowLast) {
        src = start;
        result = SUtfResult::SOURCE_ILLEGAL;
        return false;
    }
    return true;
}

} // namespace

SUtfResult utf32ToUtf16(const char32_t** source, const char32_t* sourceEnd, char16_t** target,
                        char16_t* targetEnd, int lenient) {
    SUtfResult result = SUtfResult::SUCCESS;
    const char32_t* src = *source;
    char16_t* tgt = *target;
    while (src < sourceEnd) {
        if (tgt >= targetEnd) {
            result = SUtfResult::TARGET_EXHAUSTED;
            break;
        }
        uint32_t ch = *src++;
        if (ch <= 0xFFFF) {
            if (isSurrogate(ch)) {
                if (!lenient) {
                    --src;
                    result = SUtfResult::SOURCE_ILLEGAL;
                    break;
                }
                *tgt++ = static_cast<char16_t>(kReplacement);
            } else {
                *tgt++ = static_cast<char16_t>(ch);
            }
        } else if (ch > kMaxLegal) {
            if (!lenient) {
                result = SUtfResult::SOURCE_ILLEGAL;
            } else {
                *tgt++ = static_cast<char16_t>(kReplacement);
            }
        } else {
            if (targetEnd - tgt < 2) {
                --src;
                result = SUtfResult::TARGET_EXHAUSTED;
                break;
            }
            ch -= 0x10000;
            *tgt++ = static_cast<char16_t>((ch >> 10) + kHighFirst);
            *tgt++ = static_cast<char16_t>((ch & 0x3FF) + kLowFirst);
        }
    }
    *source = src;
    *target = tgt;
    return result;
}

SUtfResult utf16ToUtf32(const char16_t** source, const char16_t* sourceEnd, char32_t** target,
                        char32_t* targetEnd, int lenient) {
    SUtfResult result = SUtfResult::SUCCESS;
    const char16_t* src = *source;
    char32_t* tgt = *target;
    while (src < sourceEnd) {
        const char16_t* start = src;
        uint32_t ch;
        if (!readUtf16(src, sourceEnd, lenient, ch, result)) {
            break;
        }
        if (tgt >= targetEnd) {
            src = start;
            result = SUtfResult::TARGET_EXHAUSTED;
            break;
        }
        *tgt++ = ch;
    }
    *source = src;
    *target = tgt;
    return result;
}

SUtfResult utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target,
                       uint8_t* targetEnd, int lenient) {
    SUtfResult result = SUtfResult::SUCCESS;
    const char16_t* src = *source;
    uint8_t* tgt = *target;
    while (src < sourceEnd) {
        const char16_t* start = src;
        uint32_t ch;
        if (!readUtf16(src, sourceEnd, lenient, ch, result)) {
            break;
        }
        const uint32_t bytes = utf8Length(ch);
        if (static_cast<uint32_t>(targetEnd - tgt) < bytes) {
            src = start;
            result = SUtfResult::TARGET_EXHAUSTED;
            break;
        }
        writeUtf8(tgt, ch, bytes);
        tgt += bytes;
    }
    *source = src;
    *target = tgt;
    return result;
}

SUtfResult utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target,
                       char16_t* targetEnd, int lenient) {
    SUtfResult result = SUtfResult::SUCCESS;
    const uint8_t* src = *source;
    char16_t* tgt = *target;
    while (src < sourceEnd) {
        const uint32_t extra = trailingBytes(*src);
        if (extra >= static_cast<uint32_t>(sourceEnd - src)) {
            result = SUtfResult::SOURCE_EXHAUSTED;
            break;
        }
        if (!isLegal(src, extra + 1)) {
            result = SUtfResult::SOURCE_ILLEGAL;
            break;
        }
        const uint32_t ch = decodeUtf8(src, extra);
        if (tgt >= targetEnd) {
            result = SUtfResult::TARGET_EXHAUSTED;
            break;
        }
        if (ch <= 0xFFFF) {
            if (isSurrogate(ch)) {
                if (!lenient) {
                    result = SUtfResult::SOURCE_ILLEGAL;
                    break;
                }
                *tgt++ = static_cast<char16_t>(kReplacement);
            } else {
                *tgt++ = static_cast<char16_t>(ch);
            }
        } else if (ch > kMaxLegal) {
            if (!lenient) {
                result = SUtfResult::SOURCE_ILLEGAL;
                break;
            }
            *tgt++ = static_cast<char16_t>(kReplacement);
        } else {
            if (targetEnd - tgt < 2) {
                result = SUtfResult::TARGET_EXHAUSTED;
                break;
            }
            const uint32_t v = ch - 0x10000;
            *tgt++ = static_cast<char16_t>((v >> 10) + kHighFirst);
            *tgt++ = static_cast<char16_t>((v & 0x3FF) + kLowFirst);
        }
        src += extra + 1;
    }
    *source = src;
    *target = tgt;
    return result;
}

SUtfResult utf32ToUtf8(const char32_t** source, const char32_t* sourceEnd, uint8_t** target,
                       uint8_t* targetEnd, int lenient) {
    SUtfResult result = SUtfResult::SUCCESS;
    const char32_t* src = *source;
    uint8_t* tgt = *target;
    while (src < sourceEnd) {
        uint32_t ch = *src;
        if (!lenient && isSurrogate(ch)) {
            result = SUtfResult::SOURCE_ILLEGAL;
            break;
        }
        bool replaced = false;
        if (ch > kMaxLegal) {
            ch = kReplacement;
            replaced = true;
        }
        const uint32_t bytes = utf8Length(ch);
        if (static_cast<uint32_t>(targetEnd - tgt) < bytes) {
            result = SUtfResult::TARGET_EXHAUSTED;
            break;
        }
        if (replaced) {
            result = SUtfResult::SOURCE_ILLEGAL;
        }
        writeUtf8(tgt, ch, bytes);
        tgt += bytes;
        ++src;
    }
    *source = src;
    *target = tgt;
    return result;
}

SUtfResult utf8ToUtf32(const uint8_t** source, const uint8_t* sourceEnd, char32_t** target,
                       char32_t* targetEnd, int lenient) {
    SUtfResult result = SUtfResult::SUCCESS;
    const uint8_t* src = *source;
    char32_t* tgt = *target;
    while (src < sourceEnd) {
        const uint32_t extra = trailingBytes(*src);
        if (extra >= static_cast<uint32_t>(sourceEnd - src)) {
            result = SUtfResult::SOURCE_EXHAUSTED;
            break;
        }
        if (!isLegal(src, extra + 1)) {
            result = SUtfResult::SOURCE_ILLEGAL;
            break;
        }
        const uint32_t ch = decodeUtf8(src, extra);
        if (tgt >= targetEnd) {
            result = SUtfResult::TARGET_EXHAUSTED;
            break;
        }
        if (ch <= kMaxLegal) {
            if (isSurrogate(ch)) {
                if (!lenient) {
                    result = SUtfResult::SOURCE_ILLEGAL;
                    break;
                }
                *tgt++ = kReplacement;
            } else {
                *tgt++ = ch;
            }
        } else {
            result = SUtfResult::SOURCE_ILLEGAL;
            *tgt++ = kReplacement;
        }
        src += extra + 1;
    }
    *source = src;
    *target = tgt;
    return result;
}

bool isValidUtf8Sequence(const uint8_t* position, const uint8_t* end) {
    if (position == nullptr || position >= end) {
        return false;
    }
    const uint32_t length = trailingBytes(*position) + 1;
    if (length > static_cast<uint32_t>(end - position)) {
        return false;
    }
    return isLegal(position, length);
}

bool isValidUtf8(const uint8_t* position, uint32_t length) {
    if (position == nullptr) {
        return false;
    }
    return isLegal(position, length);
}

} // namespace VantrelFramework
