#pragma once

// The debugger console. Texts go, unchanged and in call order, to the file named by the
// environment variable QX_DEBUG_CONSOLE (appended); without it they are discarded. Never to
// stdout or stderr, which carry the system's own texts.
constexpr const char* kDebugConsoleVariable = "QX_DEBUG_CONSOLE";

extern "C" {
void OutputDebugStringA(const char* text);
}
