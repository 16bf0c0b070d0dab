// A stand-in for the host's device-manager library, scripted by the test through
// fakeDmControl(). Built once whole and once per left-out entry point (FAKE_DM_WITHOUT_*).

#include "platform/win32/LastError.h"
#include "tests/transport/dm/FakeVtdevm.h"

#include <algorithm>
#include <cstring>

#define FAKE_DM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeDm::Control control;

FakeDm::Answer next(const std::string& entry) {
    if (control.onCall)
        control.onCall(entry);
    std::deque<FakeDm::Answer>& queue = control.answers[entry];
    if (queue.empty())
        return FakeDm::Answer();
    FakeDm::Answer answer = queue.front();
    queue.pop_front();
    return answer;
}

// A library may leave a last error behind on success as well.
int32_t finish(const FakeDm::Answer& answer) {
    if (answer.result == 0 || answer.error != 0)
        SetLastError(answer.error);
    return answer.result;
}

FakeDm::Call& record(const std::string& name, std::vector<int64_t> args) {
    control.calls.push_back(FakeDm::Call{name, std::move(args), std::string(), {}});
    return control.calls.back();
}

} // namespace

FAKE_DM_EXPORT FakeDm::Control* fakeDmControl() {
    return &control;
}

#ifndef FAKE_DM_WITHOUT_DEVICE_OPEN
FAKE_DM_EXPORT int32_t DeviceOpen(int32_t select, int32_t port, uint32_t firstId, uint32_t secondId,
                                  char* id) {
    FakeDm::Answer answer = next("DeviceOpen");
    record("DeviceOpen", {select, port, firstId, secondId}).text = id != nullptr ? id : "(null)";
    return finish(answer);
}
#endif

FAKE_DM_EXPORT int32_t DeviceClose(int32_t port) {
    FakeDm::Answer answer = next("DeviceClose");
    record("DeviceClose", {port});
    return finish(answer);
}

FAKE_DM_EXPORT int32_t DeviceRead(uint8_t* buffer, uint32_t size, uint32_t* received) {
    FakeDm::Answer answer = next("DeviceRead");
    record("DeviceRead", {size});
    size_t copied = std::min<size_t>(answer.data.size(), size);
    if (copied > 0)
        std::memcpy(buffer, answer.data.data(), copied);
    int64_t count = answer.count >= 0 ? answer.count : (answer.data.empty() ? size : answer.data.size());
    *received = static_cast<uint32_t>(count);
    return finish(answer);
}

FAKE_DM_EXPORT int32_t DeviceWrite(const uint8_t* data, uint32_t length, uint32_t* written) {
    FakeDm::Answer answer = next("DeviceWrite");
    record("DeviceWrite", {length}).data.assign(data, data + length);
    *written = static_cast<uint32_t>(answer.count >= 0 ? answer.count : length);
    return finish(answer);
}

FAKE_DM_EXPORT int32_t SetDeviceTimeout(uint32_t timeoutMs) {
    FakeDm::Answer answer = next("SetDeviceTimeout");
    record("SetDeviceTimeout", {timeoutMs});
    return finish(answer);
}

FAKE_DM_EXPORT int32_t PortAcquire(uint32_t flags) {
    FakeDm::Answer answer = next("PortAcquire");
    record("PortAcquire", {flags});
    return finish(answer);
}

#ifndef FAKE_DM_WITHOUT_PORT_RELEASE
FAKE_DM_EXPORT int32_t PortRelease(uint32_t flags) {
    FakeDm::Answer answer = next("PortRelease");
    record("PortRelease", {flags});
    return finish(answer);
}
#endif
