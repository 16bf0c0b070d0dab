#include "FakeDevicePort.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/clock/Clock.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {

FakePortStep FakePortStep::takeAll() {
    FakePortStep step;
    step.wholeLength = true;
    return step;
}

FakePortStep FakePortStep::take(uint32_t count) {
    FakePortStep step;
    step.count = count;
    return step;
}

FakePortStep FakePortStep::deliver(const std::vector<uint8_t>& bytes) {
    FakePortStep step;
    step.data = bytes;
    step.count = static_cast<uint32_t>(bytes.size());
    return step;
}

FakePortStep FakePortStep::deliver(const std::string& text) {
    return deliver(std::vector<uint8_t>(text.begin(), text.end()));
}

FakePortStep FakePortStep::fail(SPortResult result, uint32_t count) {
    FakePortStep step;
    step.result = result;
    step.count = count;
    return step;
}

FakePortStep& FakePortStep::spending(uint32_t ms) {
    spendMs = ms;
    return *this;
}

FakePortStep& FakePortStep::spendingLimit() {
    spendLimit = true;
    return *this;
}

FakePortStep& FakePortStep::reporting(uint32_t reportedCount) {
    count = reportedCount;
    return *this;
}

FakePortScript::FakePortScript()
    : defaultWrite(FakePortStep::takeAll())
    , defaultRead(FakePortStep::fail(SPortResult::IO_ERROR))
    , defaultEndpointZero(FakePortStep::fail(SPortResult::NOT_SUPPORTED)) {}

std::vector<FakePortCall> FakePortScript::callsOf(FakePortCall::Kind kind) const {
    std::vector<FakePortCall> result;
    for (const FakePortCall& call : calls)
        if (call.kind == kind)
            result.push_back(call);
    return result;
}

std::vector<FakePortCall> FakePortScript::transfers() const {
    std::vector<FakePortCall> result;
    for (const FakePortCall& call : calls)
        if (call.kind == FakePortCall::Write || call.kind == FakePortCall::Read)
            result.push_back(call);
    return result;
}

std::vector<uint8_t> FakePortScript::bytesOffered() const {
    std::vector<uint8_t> result;
    for (const FakePortCall& call : calls)
        if (call.kind == FakePortCall::Write)
            result.insert(result.end(), call.data.begin(), call.data.end());
    return result;
}

FakeDeviceInfo::FakeDeviceInfo(std::shared_ptr<FakePortScript> script)
    : m_script(std::move(script)) {}

ISDevicePort* FakeDeviceInfo::createPort() const {
    if (m_script->createThrows)
        throw std::bad_alloc();
    if (!m_script->makesPort)
        return nullptr;
    ++m_script->portsCreated;
    return new FakeDevicePort(*this);
}

void FakeDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

FakeDeviceInfo& FakeDeviceInfo::withConnectTimeout(uint32_t ms) {
    m_connectTimeout = ms;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withWriteTimeout(uint32_t ms) {
    m_writeTimeout = ms;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withReadTimeout(uint32_t ms) {
    m_readTimeout = ms;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withWriteReadDelay(uint32_t ms) {
    m_writeReadDelay = ms;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withTotalTimeout(uint32_t ms) {
    m_totalTimeout = ms;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withRetryDelay(uint32_t ms) {
    m_retryDelay = ms;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withRetryCount(uint32_t count) {
    m_retryCount = count;
    return *this;
}

FakeDeviceInfo& FakeDeviceInfo::withMaxChunkSize(uint32_t bytes) {
    m_maxChunkSize = bytes;
    return *this;
}

FakeDevicePort::FakeDevicePort(const FakeDeviceInfo& info)
    : m_info(info)
    , m_script(info.script()) {}

FakeDevicePort::~FakeDevicePort() {
    m_script->portOpen = false;
    ++m_script->portsDeleted;
}

bool FakeDevicePort::release() {
    record(FakePortCall::Release, 0, 0);
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

SPortResult FakeDevicePort::open() {
    record(FakePortCall::Open, 0, 0);
    if (m_script->portOpen)
        return SPortResult::SUCCESS;
    m_script->portOpen = m_script->openResult == SPortResult::SUCCESS;
    return m_script->openResult;
}

bool FakeDevicePort::isOpen() {
    return m_script->portOpen;
}

SPortResult FakeDevicePort::write(const uint8_t* data, uint32_t length, uint32_t& written,
                                  uint32_t timeoutMs) {
    FakePortCall& call = record(FakePortCall::Write, length, timeoutMs);
    if (data != nullptr)
        call.data.assign(data, data + length);
    written = 0;
    if (!m_script->portOpen)
        return SPortResult::MISUSE;
    FakePortStep step = next(m_script->writes, m_script->writeHandler, call, m_script->defaultWrite);
    spend(step, timeoutMs);
    written = step.wholeLength ? length : step.count;
    return step.result;
}

SPortResult FakeDevicePort::read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    FakePortCall call = record(FakePortCall::Read, size, timeoutMs);
    received = 0;
    if (!m_script->portOpen)
        return SPortResult::MISUSE;
    FakePortStep step = next(m_script->reads, m_script->readHandler, call, m_script->defaultRead);
    spend(step, timeoutMs);
    size_t copied = std::min<size_t>(step.data.size(), size);
    if (copied != 0)
        std::memcpy(buffer, step.data.data(), copied);
    received = step.count;
    return step.result;
}

bool FakeDevicePort::flush() {
    record(FakePortCall::Flush, 0, 0);
    return m_script->flushResult;
}

SPortResult FakeDevicePort::requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                                  uint16_t wIndex, uint8_t* data, uint16_t length,
                                                  uint32_t& transferred, uint32_t timeoutMs) {
    FakePortCall& call = record(FakePortCall::EndpointZero, length, timeoutMs);
    call.bmRequestType = bmRequestType;
    call.bRequest = bRequest;
    call.wValue = wValue;
    call.wIndex = wIndex;
    if (data != nullptr)
        call.data.assign(data, data + length);
    transferred = 0;
    if (!m_script->portOpen)
        return SPortResult::MISUSE;
    FakePortStep step =
        next(m_script->endpointZero, m_script->endpointZeroHandler, call, m_script->defaultEndpointZero);
    spend(step, timeoutMs);
    size_t copied = std::min<size_t>(step.data.size(), length);
    if (copied != 0)
        std::memcpy(data, step.data.data(), copied);
    transferred = step.count;
    return step.result;
}

bool FakeDevicePort::close() {
    record(FakePortCall::Close, 0, 0);
    m_script->portOpen = false;
    return m_script->closeResult;
}

bool FakeDevicePort::getLocalIpAddress(uint8_t (&)[16]) {
    return false;
}

bool FakeDevicePort::getLocalIpAddress(uint8_t (&)[4]) {
    return false;
}

bool FakeDevicePort::getLocalIpAddress(SString& text) {
    if (!m_script->portOpen || m_script->localAddressText.empty())
        return false;
    return text.setText(m_script->localAddressText.c_str());
}

FakePortCall& FakeDevicePort::record(FakePortCall::Kind kind, uint32_t length, uint32_t timeoutMs) {
    FakePortCall call;
    call.kind = kind;
    call.length = length;
    call.timeoutMs = timeoutMs;
    call.tick = GetTickCount();
    m_script->calls.push_back(call);
    return m_script->calls.back();
}

FakePortStep FakeDevicePort::next(std::deque<FakePortStep>& queue, const FakePortScript::Handler& handler,
                                  const FakePortCall& call, const FakePortStep& fallback) {
    if (queue.empty())
        return handler ? handler(call) : fallback;
    FakePortStep step = queue.front();
    queue.pop_front();
    return step;
}

void FakeDevicePort::spend(const FakePortStep& step, uint32_t timeoutMs) {
    uint32_t ms = step.spendLimit ? timeoutMs : step.spendMs;
    if (ms != 0)
        Sleep(ms);
}

} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
