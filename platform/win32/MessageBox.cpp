#include "platform/win32/MessageBox.h"

#include <deque>
#include <mutex>

namespace {

struct MessageBoxScript {
    std::mutex mutex;
    std::deque<int32_t> answers;
    std::vector<QxMessageBox::Call> calls;
};

MessageBoxScript& state() {
    static MessageBoxScript* script = new MessageBoxScript; // lives to the very end of the process
    return *script;
}

int32_t defaultButton(uint32_t type) {
    static const int32_t kButtons[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDOK}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDYES},   {IDRETRY, IDCANCEL, IDRETRY},
    };
    static const uint32_t kCounts[] = {1, 2, 3, 3, 2, 2};
    uint32_t set = type & 0xF;
    if (set >= sizeof kCounts / sizeof kCounts[0])
        set = 0;
    uint32_t index = (type >> 8) & 0xF;
    if (index >= kCounts[set])
        index = 0;
    return kButtons[set][index];
}

} // namespace

int32_t MessageBoxA(HWND, const char* text, const char* caption, uint32_t type) {
    MessageBoxScript& script = state();
    std::lock_guard<std::mutex> lock(script.mutex);
    script.calls.push_back(QxMessageBox::Call{text ? text : "", caption ? caption : "(null)", type});
    if (script.answers.empty())
        return defaultButton(type);
    int32_t answer = script.answers.front();
    script.answers.pop_front();
    return answer;
}

namespace QxMessageBox {

void script(const std::vector<int32_t>& answers) {
    MessageBoxScript& script = state();
    std::lock_guard<std::mutex> lock(script.mutex);
    script.answers.assign(answers.begin(), answers.end());
    script.calls.clear();
}

std::vector<Call> calls() {
    MessageBoxScript& script = state();
    std::lock_guard<std::mutex> lock(script.mutex);
    return script.calls;
}

} // namespace QxMessageBox
