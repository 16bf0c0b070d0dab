#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HWND = void*;

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;

constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

extern "C" {
// Nothing is shown. Each call is recorded and answered with the next scripted answer, or,
// when none is left, with the box's default button (as if Enter were pressed).
int32_t MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type);
}

namespace QxMessageBox {

struct Call {
    std::string text;
    std::string caption; // "(null)" stands for a null caption
    uint32_t type;
};

// Replaces the answers still to come and forgets the recorded calls.
void script(const std::vector<int32_t>& answers);
std::vector<Call> calls();

} // namespace QxMessageBox
