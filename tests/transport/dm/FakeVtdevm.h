#pragma once

// The control face of the fake device-manager library (fake_vtdevm.cpp, built as
// libvtdevm.so). The test opens the same file with dlopen, takes fakeDmControl() and scripts
// the answers; the port under test loads it as "vtdevm.dll" and never knows.
//
// Each entry point takes the next answer of its queue; with the queue empty it succeeds and,
// for reads and writes, reports the whole size. Every call is recorded in order.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace FakeDm {

struct Answer {
    int32_t result = 1;
    // Reads and writes: the count reported; -1 = the data's size for a read with data, else the size asked.
    int64_t count = -1;
    // Reads: bytes put into the caller's buffer (never more than its size).
    std::vector<uint8_t> data;
    // Last error set when result is 0, or when not 0 on success.
    uint32_t error = 0;

    static Answer fail(uint32_t error) {
        Answer a;
        a.result = 0;
        a.error = error;
        return a;
    }
    static Answer deliver(const std::vector<uint8_t>& bytes) {
        Answer a;
        a.data = bytes;
        return a;
    }
    static Answer reporting(int64_t count, int32_t result = 1) {
        Answer a;
        a.count = count;
        a.result = result;
        return a;
    }
};

struct Call {
    std::string name;
    // DeviceOpen: select, port, first id, second id; DeviceClose: port; DeviceRead/Write: size;
    // SetDeviceTimeout: ms; PortAcquire/PortRelease: flags.
    std::vector<int64_t> args;
    // DeviceOpen: the identity text; DeviceWrite: the bytes offered.
    std::string text;
    std::vector<uint8_t> data;
};

struct Control {
    std::map<std::string, std::deque<Answer>> answers;
    std::vector<Call> calls;
    // Runs at the start of every entry point, with its name.
    std::function<void(const std::string&)> onCall;

    void reset() {
        answers.clear();
        calls.clear();
        onCall = nullptr;
    }
    void script(const std::string& entry, const Answer& answer) { answers[entry].push_back(answer); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Call& call : calls)
            result.push_back(call.name);
        return result;
    }
    std::vector<Call> callsOf(const std::string& name) const {
        std::vector<Call> result;
        for (const Call& call : calls)
            if (call.name == name)
                result.push_back(call);
        return result;
    }
};

} // namespace FakeDm

extern "C" {
typedef FakeDm::Control* (*FakeDmControlFunc)();
}
