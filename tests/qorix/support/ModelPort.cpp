#include "tests/qorix/support/ModelPort.h"

#include <algorithm>

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {

using Common::SPortResult;
using Common::Testing::FakePortCall;
using Common::Testing::FakePortStep;
using QorixSim::ModelReply;

ModelPort::ModelPort(Common::Testing::FakePortScript& script, QorixSim::QorixDeviceModel& model)
    : m_model(model) {
    script.writeHandler = [this](const FakePortCall& call) {
        if (closed)
            return FakePortStep::fail(SPortResult::IO_ERROR);
        ModelReply reply = m_model.feed(call.data.data(), call.data.size());
        if (reply.action == ModelReply::Reset) {
            pending.clear();
            closed = true;
        } else {
            pending.insert(pending.end(), reply.bytes.begin(), reply.bytes.end());
            if (reply.action == ModelReply::Close)
                closed = true;
        }
        return FakePortStep::takeAll();
    };
    script.readHandler = [this](const FakePortCall& call) {
        if (pending.empty())
            return closed ? FakePortStep::fail(SPortResult::IO_ERROR)
                          : FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit();
        size_t n = std::min<size_t>(call.length, pending.size());
        std::vector<uint8_t> bytes(pending.begin(), pending.begin() + n);
        pending.erase(pending.begin(), pending.begin() + n);
        return FakePortStep::deliver(bytes);
    };
    script.endpointZeroHandler = [this](const FakePortCall& call) {
        ModelReply reply = m_model.handleEndpointZero(call.bmRequestType, call.bRequest, call.wValue,
                                                      call.wIndex, static_cast<uint16_t>(call.length));
        if (reply.action == ModelReply::NotSupported)
            return FakePortStep::fail(SPortResult::NOT_SUPPORTED);
        if (reply.action == ModelReply::Timeout)
            return FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit();
        if (reply.bytes.size() > call.length)
            reply.bytes.resize(call.length);
        return FakePortStep::deliver(reply.bytes);
    };
}

std::vector<std::string> QorixFixture::sdkLines(const std::string& fragment) const {
    std::vector<std::string> result;
    for (std::string text : log.texts("VF_QORIX_SDK")) {
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        if (fragment.empty() || text.find(fragment) != std::string::npos)
            result.push_back(text);
    }
    return result;
}

std::vector<std::vector<uint8_t>> QorixFixture::writes() const {
    std::vector<std::vector<uint8_t>> result;
    for (const FakePortCall& call : script->callsOf(FakePortCall::Write))
        result.push_back(call.data);
    return result;
}

std::vector<uint32_t> QorixFixture::writeTicks(uint8_t command) const {
    std::vector<uint32_t> result;
    for (const FakePortCall& call : script->callsOf(FakePortCall::Write))
        if (call.data.size() >= 3 && call.data[2] == command)
            result.push_back(call.tick);
    return result;
}

std::vector<uint8_t> QorixFixture::blockOf(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
