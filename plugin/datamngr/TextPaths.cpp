#include "plugin/datamngr/TextPaths.h"

#include "framework/text/TextConversion.h"

namespace Qorix {

using VantrelFramework::SWideString;

SWideString utf8PathToWide(const char* text) {
    SWideString wide;
    if (!text || !*text || !VantrelFramework::utf8ToWide(wide, text))
        return SWideString();
    return wide;
}

std::string wideTextToUtf8(const char16_t* text) {
    if (!text || !*text)
        return std::string();
    VantrelFramework::SString narrow;
    if (!VantrelFramework::wideToUtf8(narrow, text))
        return std::string();
    return std::string(narrow.cString(), narrow.length());
}

} // namespace Qorix
