#pragma once

// The formatter engine, written once over the sink type and the character type. It walks a
// terminated format, reads each argument by its conversion's type, writes one character at a
// time through the sink and returns how many characters the sink took. A refused character
// stops the conversion in progress; the next literal character then ends the walk.

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "framework/format/FormatTraits.h"

namespace VantrelFramework {

enum SFormatFlag : uint32_t {
    FORMAT_LEFT = 0x01,
    FORMAT_ZERO = 0x02,
    FORMAT_ALTERNATE = 0x04,
    FORMAT_PLUS = 0x08,
    FORMAT_WIDE = 0x10,
    FORMAT_FRAMEWORK = 0x20,
    FORMAT_PRECISION = 0x80,
};

template <typename Sink, typename Char>
class SFormatEngine {
public:
    explicit SFormatEngine(Sink& sink)
        : sink_(sink) {}

    int32_t run(const Char* format, va_list args) {
        int32_t count = 0;
        const Char* p = format;
        if (p == nullptr)
            return 0;
        while (*p != Char(0)) {
            if (*p != Char('%')) {
                if (!sink_.put(*p))
                    return count;
                ++count;
                ++p;
                continue;
            }
            if (p[1] == Char(0))
                return count;
            if (p[1] == Char('%')) {
                if (!sink_.put(Char('%')))
                    return count;
                ++count;
                p += 2;
                continue;
            }

            const Char* spec = p + 1;
            uint32_t flags = 0;
            uint32_t width = 0;
            uint32_t precision = 0;
            if (*spec == Char('-')) {
                flags |= FORMAT_LEFT;
                ++spec;
            }
            if (*spec == Char('+')) {
                flags |= FORMAT_PLUS;
                ++spec;
            }
            if (*spec == Char('#')) {
                flags |= FORMAT_ALTERNATE;
                ++spec;
            }
            while (*spec == Char('0')) {
                flags |= FORMAT_ZERO;
                ++spec;
            }
            bool inPrecision = false;
            while (isDigit(*spec) || *spec == Char('.')) {
                if (*spec == Char('.')) {
                    inPrecision = true;
                    precision = 0;
                } else if (inPrecision) {
                    precision = precision * 10 + static_cast<uint32_t>(*spec - Char('0'));
                    flags |= FORMAT_PRECISION;
                } else {
                    width = width * 10 + static_cast<uint32_t>(*spec - Char('0'));
                }
                ++spec;
            }
            if (*spec == Char('t')) {
                flags |= FORMAT_FRAMEWORK;
                ++spec;
            }
            if (*spec == Char('l')) {
                flags |= FORMAT_WIDE;
                ++spec;
            }

            const Char conversion = *spec;
            switch (conversion) {
            case Char('d'):
            case Char('i'):
                count += putDecimal(static_cast<uint32_t>(va_arg(args, int32_t)), true, width, flags);
                break;
            case Char('u'):
                count += putDecimal(va_arg(args, uint32_t), false, width, flags);
                break;
            case Char('x'):
            case Char('X'):
                count += putHex(va_arg(args, uint32_t), width, flags, conversion == Char('X'));
                break;
            case Char('o'):
            case Char('O'):
                count += putOctal(va_arg(args, uint32_t), width, flags);
                break;
            case Char('c'):
                count += putCharacter(va_arg(args, int), width, flags);
                break;
            case Char('s'):
                count += putText(va_arg(args, const void*), width, flags);
                break;
            case Char('f'):
                count += putFloat(va_arg(args, double), precision, width, flags);
                break;
            default:
                // No format of the system holds an unknown conversion; echo it without
                // taking an argument, and never step past the terminator.
                if constexpr (std::is_same_v<Char, char>) {
                    if (!sink_.put(Char('%')))
                        return count;
                    ++count;
                    if (!sink_.put(spec[-1]))
                        return count;
                    ++count;
                    p = spec;
                } else {
                    if (!sink_.put(Char('%')))
                        return count;
                    ++count;
                    if (conversion == Char(0))
                        return count;
                    if (!sink_.put(conversion))
                        return count;
                    ++count;
                    p = spec + 1;
                }
                continue;
            }
            p = spec + 1;
        }
        return count;
    }

private:
    static bool isDigit(Char c) { return c >= Char('0') && c <= Char('9'); }

    template <typename T>
    static size_t textLength(const T* text) {
        size_t n = 0;
        while (text[n] != T(0))
            ++n;
        return n;
    }

    // Texts of either character type reach the engine's sink; ASCII number texts in the wide
    // engines are widened unit by unit.
    template <typename T>
    static Char toChar(T c) {
        return static_cast<Char>(static_cast<std::make_unsigned_t<T>>(c));
    }

    int32_t putFill(size_t n, Char fill) {
        int32_t written = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!sink_.put(fill))
                return written;
            ++written;
        }
        return written;
    }

    template <typename T>
    int32_t putPadded(const T* text, uint32_t width, uint32_t flags) {
        const size_t length = textLength(text);
        const size_t fill = width > length ? width - length : 0;
        const Char fillChar = (flags & FORMAT_ZERO) ? Char('0') : Char(' ');
        int32_t written = 0;
        if (!(flags & FORMAT_LEFT)) {
            const int32_t n = putFill(fill, fillChar);
            written += n;
            if (static_cast<size_t>(n) != fill)
                return written;
        }
        for (size_t i = 0; i < length; ++i) {
            if (!sink_.put(toChar(text[i])))
                return written;
            ++written;
        }
        if (flags & FORMAT_LEFT)
            written += putFill(fill, fillChar);
        return written;
    }

    int32_t putPaddedChar(Char c, uint32_t width, uint32_t flags) {
        const Char text[2] = {c, Char(0)};
        return putPadded(text, width, flags);
    }

    // A sign in front of zero-filled digits goes before the fill: %05d of -42 is -0042.
    template <typename T>
    int32_t putSigned(char sign, const T* digits, uint32_t width, uint32_t flags) {
        if (sign == 0)
            return putPadded(digits, width, flags);
        if (width > 0 && (flags & FORMAT_ZERO)) {
            if (!sink_.put(Char(sign)))
                return 0;
            return 1 + putPadded(digits, width - 1, flags);
        }
        char text[82];
        size_t n = 0;
        text[n++] = sign;
        for (const T* d = digits; *d != T(0) && n < sizeof(text) - 1; ++d)
            text[n++] = static_cast<char>(*d);
        text[n] = '\0';
        return putPadded(text, width, flags);
    }

    int32_t putDecimal(uint32_t value, bool isSigned, uint32_t width, uint32_t flags) {
        if (value == 0)
            return putPaddedChar(Char('0'), width, flags);
        const bool negative = isSigned && static_cast<int32_t>(value) < 0;
        uint32_t magnitude = negative ? 0u - value : value;
        char digits[24];
        size_t n = sizeof(digits) - 1;
        digits[n] = '\0';
        while (magnitude != 0) {
            digits[--n] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        const char sign = negative ? '-' : ((flags & FORMAT_PLUS) ? '+' : 0);
        return putSigned(sign, digits + n, width, flags);
    }

    int32_t putHex(uint32_t value, uint32_t width, uint32_t flags, bool upper) {
        const bool alternate = (flags & FORMAT_ALTERNATE) != 0;
        if (value == 0)
            return alternate ? putPadded(upper ? "0X0" : "0x0", width, flags)
                             : putPaddedChar(Char('0'), width, flags);
        const char* letters = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char text[24];
        size_t n = sizeof(text) - 1;
        text[n] = '\0';
        for (; value != 0; value >>= 4)
            text[--n] = letters[value & 0xF];
        if (alternate) {
            text[--n] = upper ? 'X' : 'x';
            text[--n] = '0';
        }
        return putPadded(text + n, width, flags);
    }

    int32_t putOctal(uint32_t value, uint32_t width, uint32_t flags) {
        const bool alternate = (flags & FORMAT_ALTERNATE) != 0;
        if (value == 0)
            return alternate ? putPadded("00", width, flags) : putPaddedChar(Char('0'), width, flags);
        char text[24];
        size_t n = sizeof(text) - 1;
        text[n] = '\0';
        for (; value != 0; value >>= 3)
            text[--n] = static_cast<char>('0' + (value & 7));
        if (alternate)
            text[--n] = '0';
        return putPadded(text + n, width, flags);
    }

    int32_t putCharacter(int slot, uint32_t width, uint32_t flags) {
        const bool wideArgument = (flags & FORMAT_WIDE) && !(flags & FORMAT_FRAMEWORK);
        if constexpr (std::is_same_v<Char, char>) {
            if (!wideArgument)
                return putPaddedChar(static_cast<char>(slot & 0xFF), width, flags);
            SString text;
            SFormatTraits<char>::fromWideChar(text, static_cast<char16_t>(slot & 0xFFFF));
            return putPadded(text.cString(), width, flags);
        } else {
            if (wideArgument)
                return putPaddedChar(static_cast<char16_t>(slot & 0xFFFF), width, flags);
            SWideString text;
            SFormatTraits<char16_t>::fromNarrowChar(text, static_cast<char>(slot & 0xFF));
            return putPadded(text.cString(), width, flags);
        }
    }

    int32_t putText(const void* argument, uint32_t width, uint32_t flags) {
        const bool framework = (flags & FORMAT_FRAMEWORK) != 0;
        const bool wideArgument = (flags & FORMAT_WIDE) && !framework;
        if constexpr (std::is_same_v<Char, char>) {
            SString text;
            if (framework) {
                SFormatTraits<char>::fromFramework(text, static_cast<const char*>(argument));
            } else if (wideArgument) {
                SFormatTraits<char>::fromWide(text, static_cast<const char16_t*>(argument));
            } else {
                const char* narrow = static_cast<const char*>(argument);
                return putPadded(narrow != nullptr ? narrow : "(null)", width, flags);
            }
            return putPadded(text.cString(), width, flags);
        } else {
            if (wideArgument) {
                const char16_t* wide = static_cast<const char16_t*>(argument);
                return putPadded(wide != nullptr ? wide : u"(null)", width, flags);
            }
            SWideString text;
            if (framework)
                SFormatTraits<char16_t>::fromFramework(text, static_cast<const char*>(argument));
            else
                SFormatTraits<char16_t>::fromNarrow(text, static_cast<const char*>(argument));
            return putPadded(text.cString(), width, flags);
        }
    }

    // A product rounded to double even where the compiler keeps wider intermediates (x87),
    // so that every target writes the same digits.
    static double toDouble(double value) {
        volatile double stored = value;
        return stored;
    }

    // Fixed point, composed in an 81-character text. The integer part is exact for every
    // magnitude below 2^128 (the 32-bit integer part covers the system's values); larger
    // magnitudes, infinities and NaN are written as "inf" and "nan". Fraction digits stop
    // where the text is full.
    int32_t putFloat(double value, uint32_t precision, uint32_t width, uint32_t flags) {
        char sign = 0;
        if (value < 0) {
            sign = '-';
            value = -value;
        } else if (flags & FORMAT_PLUS) {
            sign = '+';
        }
        constexpr size_t kTextMax = 80;
        const size_t signLength = sign != 0 ? 1 : 0;
        // body[0] stays free for a carry into a new leading digit.
        char body[kTextMax + 2];
        size_t begin = 1;
        size_t end = 1;
        if (std::isnan(value)) {
            return putSigned(sign, "nan", width, flags);
        }
        if (!(value < 0x1p128)) {
            return putSigned(sign, "inf", width, flags);
        }

        // The integer part as two 64-bit halves: at 2^64 and above a double is a whole number,
        // so both halves are exact, and the fraction is what remains below the low half.
        const uint64_t high = value < 0x1p64 ? 0 : static_cast<uint64_t>(value * 0x1p-64);
        const double highPart = static_cast<double>(high) * 0x1p64;
        const uint64_t low = static_cast<uint64_t>(value - highPart);
        double fraction = value - highPart - static_cast<double>(low);
        {
            // Long division by ten over 32-bit limbs, most significant first.
            uint32_t limbs[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
                                 static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(low)};
            char digits[40];
            size_t n = sizeof(digits);
            bool zero;
            do {
                uint32_t remainder = 0;
                zero = true;
                for (uint32_t& limb : limbs) {
                    const uint64_t part = (static_cast<uint64_t>(remainder) << 32) | limb;
                    limb = static_cast<uint32_t>(part / 10);
                    remainder = static_cast<uint32_t>(part % 10);
                    zero = zero && limb == 0;
                }
                digits[--n] = static_cast<char>('0' + remainder);
            } while (!zero);
            for (; n < sizeof(digits); ++n)
                body[end++] = digits[n];
        }
        const size_t integerLength = end - begin;
        bool allNines = true;
        for (size_t i = begin; i < end; ++i)
            allNines = allNines && body[i] == '9';

        if (flags & FORMAT_PRECISION) {
            if (precision > 0) {
                const size_t room = kTextMax - signLength - integerLength - 1 - (allNines ? 1 : 0);
                const size_t digits = precision < room ? precision : room;
                body[end++] = '.';
                for (size_t i = 0; i + 1 < digits; ++i) {
                    fraction = toDouble(fraction * 10);
                    int digit = static_cast<int>(fraction);
                    if (digit > 9)
                        digit = 9;
                    fraction -= digit;
                    body[end++] = static_cast<char>('0' + digit);
                }
                int hundredths = static_cast<int>(toDouble(fraction * 100));
                if (hundredths > 99)
                    hundredths = 99;
                const int last = (hundredths + 5) / 10;
                if (last < 10) {
                    body[end++] = static_cast<char>('0' + last);
                } else {
                    body[end++] = '0';
                    size_t i = end - 1;
                    bool carry = true;
                    while (carry && i > begin) {
                        --i;
                        if (body[i] == '.')
                            continue;
                        if (body[i] == '9') {
                            body[i] = '0';
                        } else {
                            ++body[i];
                            carry = false;
                        }
                    }
                    if (carry)
                        body[--begin] = '1';
                }
            }
        } else {
            const size_t room = kTextMax - signLength - integerLength - 1;
            size_t digits = 0;
            if (fraction > 0)
                body[end++] = '.';
            while (fraction > 0 && digits < room) {
                fraction = toDouble(fraction * 10);
                int digit = static_cast<int>(fraction);
                if (digit > 9)
                    digit = 9;
                fraction -= digit;
                body[end++] = static_cast<char>('0' + digit);
                ++digits;
            }
        }
        body[end] = '\0';
        return putSigned(sign, body + begin, width, flags);
    }

    Sink& sink_;
};

template <typename Sink, typename Char>
int32_t formatToSink(Sink& sink, const Char* format, va_list args) {
    return SFormatEngine<Sink, Char>(sink).run(format, args);
}

} // namespace VantrelFramework
