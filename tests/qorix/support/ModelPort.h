#pragma once

// Connects the scanner model to the fake port: what the session writes goes to the model, what
// the model answers comes back through the port's reads and endpoint-zero calls.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/log/SLogCapture.h"
#include "qorix/session/SQORIXSessionTypes.h"
#include "tests/transport/support/DeviceFixture.h"
#include "tools/qorix-sim/model/QorixDeviceModel.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {

class ModelPort {
public:
    ModelPort(Common::Testing::FakePortScript& script, QorixSim::QorixDeviceModel& model);

    // Reply bytes not yet read by the session.
    std::deque<uint8_t> pending;
    bool closed = false;

private:
    QorixSim::QorixDeviceModel& m_model;
};

// A device over the fake port answered by the model, on the virtual clock, log lines captured.
class QorixFixture : public Common::Testing::DeviceFixture {
protected:
    QorixFixture()
        : port(*script, model) {}

    void SetUp() override {
        DeviceFixture::SetUp();
        openDevice();
    }

    // Lines of the QORIX channel without their line end, optionally only those holding fragment.
    std::vector<std::string> sdkLines(const std::string& fragment = "") const;
    // Whole bytes of every write, one entry per write call.
    std::vector<std::vector<uint8_t>> writes() const;
    // Ticks at which the writes of a command (byte 2 of the request) began.
    std::vector<uint32_t> writeTicks(uint8_t command) const;

    static std::vector<uint8_t> blockOf(size_t n, uint8_t seed);

    QorixSim::QorixDeviceModel model;
    ModelPort port;
    SQORIXSessionSettings settings;
};

} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
