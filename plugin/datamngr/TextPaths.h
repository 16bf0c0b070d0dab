// The script's UTF-8 paths as the framework's wide texts, and wide texts back as UTF-8.
#pragma once

#include <string>

#include "framework/strings/SString.h"

namespace Qorix {

// Empty for a null, empty or malformed text.
VantrelFramework::SWideString utf8PathToWide(const char* text);
std::string wideTextToUtf8(const char16_t* text);

} // namespace Qorix
