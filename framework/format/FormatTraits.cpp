#include "framework/format/FormatTraits.h"

#include "framework/text/TextConversion.h"

namespace VantrelFramework {

void SFormatTraits<char>::fromFramework(SString& out, const char* text) {
    SString::assignTo(out, text);
}

void SFormatTraits<char>::fromWide(SString& out, const char16_t* text) {
    if (text != nullptr)
        wideToUtf8(out, text);
}

void SFormatTraits<char>::fromWideChar(SString& out, char16_t unit) {
    if (unit != 0)
        wideToUtf8(out, &unit, 1);
}

void SFormatTraits<char16_t>::fromFramework(SWideString& out, const char* text) {
    fromNarrow(out, text);
}

void SFormatTraits<char16_t>::fromNarrow(SWideString& out, const char* text) {
    if (text != nullptr && *text != '\0')
        multiByteToWide(out, text);
}

void SFormatTraits<char16_t>::fromNarrowChar(SWideString& out, char c) {
    const char text[2] = {c, '\0'};
    fromNarrow(out, text);
}

} // namespace VantrelFramework
