#pragma once

// Text conversions the formatter engines need for arguments whose character type differs
// from the engine's. A conversion that fails leaves the target empty; the engine then writes
// nothing for the argument without looking at why.

#include "framework/strings/SString.h"

namespace VantrelFramework {

template <typename Char>
struct SFormatTraits;

template <>
struct SFormatTraits<char> {
    using String = SString;
    // "%ts": framework text; null gives the empty string.
    static void fromFramework(SString& out, const char* text);
    // "%ls": UTF-8, strict; null or an unpaired surrogate gives the empty string.
    static void fromWide(SString& out, const char16_t* text);
    // "%lc": one UTF-16 unit as UTF-8; empty for 0 or a surrogate.
    static void fromWideChar(SString& out, char16_t unit);
};

template <>
struct SFormatTraits<char16_t> {
    using String = SWideString;
    // "%ts" and "%s": through the multibyte code page; null, empty or unconvertible gives empty.
    static void fromFramework(SWideString& out, const char* text);
    static void fromNarrow(SWideString& out, const char* text);
    // "%c" and "%tc": one byte through the multibyte code page; empty for 0.
    static void fromNarrowChar(SWideString& out, char c);
};

} // namespace VantrelFramework
