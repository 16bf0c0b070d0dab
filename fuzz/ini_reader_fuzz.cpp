// The INI reader over arbitrary text: the first byte picks a section and a key from the names
// "Debug.ini" uses (or names taken from the input itself), the rest is the file's text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kSections[] = {"Modules", "Format", "", "modules"};
    static const char* const kKeys[] = {"VF_CMN_NET", "ShowTime", "ShowModule", ""};
    if (size == 0)
        return 0;
    uint8_t pick = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* section = kSections[pick & 3];
    const char* key = kKeys[(pick >> 2) & 3];
    qxProfileIntFromText(text.data(), text.size(), section, key, 6844);
    if ((pick & 0x10) != 0) {
        // Names from the input: the text before the first '=' as key, the text as section.
        std::string name = text.substr(0, text.find('='));
        qxProfileIntFromText(text.data(), text.size(), name.c_str(), name.c_str(), 0);
    }
    return 0;
}
