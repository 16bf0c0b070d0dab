#pragma once

// A scriptable port for tests of everything that drives an ISDevicePort.
//
//   auto script = std::make_shared<FakePortScript>();
//   script->reads.push_back(FakePortStep::deliver({1, 2, 3}));
//   script->reads.push_back(FakePortStep::fail(SPortResult::TIMEOUT));
//   FakeDeviceInfo info(script);           // its createPort makes a FakeDevicePort
//   device.open(info);
//   ... script->calls holds every port call with its length, time limit and tick ...
//
// Each write, read and endpoint-zero call takes the next step of its queue; when the queue is
// empty, the kind's handler (if set) makes the step from the call (a device model can answer
// requests this way), else the kind's default step answers. A step may spend virtual time (Sleep), so tests run
// on the virtual clock (QxClock::setVirtualClock).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISDeviceInfo.h"
#include "transport/port/ISDevicePort.h"
#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {

struct FakePortStep {
    SPortResult result = SPortResult::SUCCESS;
    // Bytes reported as moved; for reads and endpoint-zero requests at most the data's bytes are copied.
    uint32_t count = 0;
    // Write: take the whole length offered (count is ignored).
    bool wholeLength = false;
    // Read and endpoint zero: bytes put into the caller's buffer (never more than its size).
    std::vector<uint8_t> data;
    // Virtual milliseconds that the call lasts.
    uint32_t spendMs = 0;
    // The call lasts its whole time limit (as a real time-out would).
    bool spendLimit = false;

    static FakePortStep takeAll();
    static FakePortStep take(uint32_t count);
    static FakePortStep deliver(const std::vector<uint8_t>& bytes);
    static FakePortStep deliver(const std::string& text);
    // A failure that may still report moved bytes (a time-out after part of a transfer).
    static FakePortStep fail(SPortResult result, uint32_t count = 0);
    FakePortStep& spending(uint32_t ms);
    FakePortStep& spendingLimit();
    FakePortStep& reporting(uint32_t reportedCount);
};

struct FakePortCall {
    enum Kind { Open, Write, Read, Flush, EndpointZero, Close, Release };

    Kind kind;
    uint32_t length = 0;
    uint32_t timeoutMs = 0;
    // GetTickCount when the call began.
    uint32_t tick = 0;
    // Write: the bytes offered; endpoint zero: the buffer as it came in.
    std::vector<uint8_t> data;
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
};

// Shared by the test, the description and every port the description makes.
class FakePortScript {
public:
    FakePortScript();

    std::vector<FakePortCall> callsOf(FakePortCall::Kind kind) const;
    // Write and read calls only, in order.
    std::vector<FakePortCall> transfers() const;
    // Every byte offered to write calls, in order (offers repeated after a time-out included).
    std::vector<uint8_t> bytesOffered() const;

    // What the description and the port do.
    bool makesPort = true;
    // createPort throws std::bad_alloc, as a plain new does when memory runs out.
    bool createThrows = false;
    SPortResult openResult = SPortResult::SUCCESS;
    bool closeResult = true;
    bool flushResult = true;
    std::string localAddressText; // empty: getLocalIpAddress (text) answers false
    std::deque<FakePortStep> writes;
    std::deque<FakePortStep> reads;
    std::deque<FakePortStep> endpointZero;
    // The call as recorded (write: the bytes offered; endpoint zero: the request and its buffer).
    using Handler = std::function<FakePortStep(const FakePortCall& call)>;
    Handler writeHandler;
    Handler readHandler;
    Handler endpointZeroHandler;
    FakePortStep defaultWrite;
    FakePortStep defaultRead;
    FakePortStep defaultEndpointZero;

    // What happened.
    std::vector<FakePortCall> calls;
    int portsCreated = 0;
    int portsDeleted = 0;
    bool portOpen = false;
};

// A description whose eight parameters can be set and whose createPort makes a FakeDevicePort.
class FakeDeviceInfo : public ISDeviceInfo {
public:
    explicit FakeDeviceInfo(std::shared_ptr<FakePortScript> script);
    FakeDeviceInfo(const FakeDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;

    FakeDeviceInfo& withConnectTimeout(uint32_t ms);
    FakeDeviceInfo& withWriteTimeout(uint32_t ms);
    FakeDeviceInfo& withReadTimeout(uint32_t ms);
    FakeDeviceInfo& withWriteReadDelay(uint32_t ms);
    FakeDeviceInfo& withTotalTimeout(uint32_t ms);
    FakeDeviceInfo& withRetryDelay(uint32_t ms);
    FakeDeviceInfo& withRetryCount(uint32_t count);
    FakeDeviceInfo& withMaxChunkSize(uint32_t bytes);

    const std::shared_ptr<FakePortScript>& script() const { return m_script; }

private:
    std::shared_ptr<FakePortScript> m_script;
};

class FakeDevicePort : public ISDevicePort {
public:
    explicit FakeDevicePort(const FakeDeviceInfo& info);
    ~FakeDevicePort() override;

    bool release() override;
    SPortResult open() override;
    bool isOpen() override;
    SPortResult write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeoutMs) override;
    SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) override;
    bool flush() override;
    SPortResult requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                      uint16_t wIndex, uint8_t* data, uint16_t length, uint32_t& transferred,
                                      uint32_t timeoutMs) override;
    bool close() override;
    bool getLocalIpAddress(uint8_t (&ipv6)[16]) override;
    bool getLocalIpAddress(uint8_t (&ipv4)[4]) override;
    bool getLocalIpAddress(SString& text) override;

private:
    FakePortCall& record(FakePortCall::Kind kind, uint32_t length, uint32_t timeoutMs);
    static FakePortStep next(std::deque<FakePortStep>& queue, const FakePortScript::Handler& handler,
                             const FakePortCall& call, const FakePortStep& fallback);
    static void spend(const FakePortStep& step, uint32_t timeoutMs);

    FakeDeviceInfo m_info;
    std::shared_ptr<FakePortScript> m_script;
};

} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
