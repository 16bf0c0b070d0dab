#include "qorix/session/SQORIXSession.h"

#include <new>

#include "framework/log/SLogger.h"
#include "qorix/session/SQORIXSessionImpl.h"
#include "qorix/QorixLog.h"

namespace VantrelFramework {
namespace QORIXSDK {

using Inner::SQORIXReadRequest;
using Inner::SQORIXReadResponse;

namespace {

const uint32_t kNormalRead = 0;
const uint32_t kHostCancelRead = 1;

SQORIXResult misuse(const char* text) {
    logPrint(sdkLog(), text);
    return SQORIXResult::MISUSE;
}

SQORIXResult protocolError(const char* text) {
    logPrint(sdkLog(), text);
    return SQORIXResult::PROTOCOL_ERROR;
}

// The state checks of getDataBlock, in its order.
SQORIXResult blockRefusal(const Inner::SQORIXSessionImpl& s) {
    if (!s.opened)
        return misuse("[ERROR] SQORIXSession::getDataBlock: session not opened");
    if (s.errorOccurred)
        return misuse("[ERROR] SQORIXSession::getDataBlock: error occured, close session and start again");
    if (!s.firstPage && s.lastReadResponse.kind() == EndOfFile)
        return misuse("[ERROR] SQORIXSession::getDataBlock: you must call query next page");
    if (!s.firstPage && s.lastReadResponse.kind() == EndOfScan)
        return misuse("[ERROR] SQORIXSession::getDataBlock: scan ended");
    return SQORIXResult::SUCCESS;
}

SQORIXResult nextDataBlock(Inner::SQORIXSessionImpl& s, SDataBlock& block) {
    SQORIXResult refused = blockRefusal(s);
    if (refused != SQORIXResult::SUCCESS)
        return refused;

    SQORIXReadResponse announcement;
    if (s.firstPage) {
        SQORIXResult result = s.protocol.read(SQORIXReadRequest(kNormalRead), announcement, true);
        if (result != SQORIXResult::SUCCESS)
            return result;
        s.scanning = true;
        s.firstPage = false;
        if (announcement.kind() != StartNewFile)
            return protocolError("[ERROR] SQORIXSession::getDataBlock: StartNewFile expected");
    } else {
        announcement = s.lastReadResponse;
    }

    // A block may be as large as 100000000 bytes. The buffer keeps its capacity from block to
    // block, so only a block larger than all before it allocates (and zero-fills) memory.
    try {
        s.blockBuffer.resize(announcement.blockSize());
    } catch (const std::bad_alloc&) {
        return SQORIXResult::UNKNOWN_ERROR;
    }
    SQORIXResult result = s.protocol.readImage(s.blockBuffer);
    if (result != SQORIXResult::SUCCESS)
        return result;

    if (Inner::hasSessionKey(s)) {
        result = Inner::decryptBlock(s, block);
        if (result != SQORIXResult::SUCCESS)
            return result;
    } else {
        // The block changes hands instead of being copied; the caller's previous buffer
        // receives the next block.
        block.data.swap(s.blockBuffer);
    }

    result = s.protocol.read(SQORIXReadRequest(kNormalRead), s.lastReadResponse, true);
    if (result != SQORIXResult::SUCCESS)
        return result;
    if (s.lastReadResponse.kind() == StartNewFile)
        return protocolError("[ERROR] SQORIXSession::getDataBlock: StartNewFile is unexpected");
    if (s.lastReadResponse.kind() == EndOfScan)
        return protocolError("[ERROR] SQORIXSession::getDataBlock: EndOfScan is unexpected");
    block.endOfFile = s.lastReadResponse.kind() == EndOfFile;
    return SQORIXResult::SUCCESS;
}

SQORIXResult nextPage(Inner::SQORIXSessionImpl& s, bool& hasPage) {
    if (!s.opened)
        return misuse("[ERROR] SQORIXSession::queryNextPage: session not opened");
    if (s.firstPage)
        return misuse("[ERROR] SQORIXSession::queryNextPage: you must call getDataBlock first");
    if (s.errorOccurred)
        return misuse("[ERROR] SQORIXSession::queryNextPage: error occured, close session and start again");
    if (s.lastReadResponse.kind() != EndOfFile)
        return misuse("[ERROR] SQORIXSession::queryNextPage: cannot query next page while processing current "
                      "page or after scan has ended");

    SQORIXResult result = s.protocol.read(SQORIXReadRequest(kNormalRead), s.lastReadResponse, true);
    if (result != SQORIXResult::SUCCESS)
        return result;
    switch (s.lastReadResponse.kind()) {
    case ContinueData:
        return protocolError("[ERROR] SQORIXSession::queryNextPage: ContinueData is unexpected");
    case EndOfFile:
        return protocolError("[ERROR] SQORIXSession::queryNextPage: EndOfFile is unexpected");
    case EndOfScan:
        s.scanning = false;
        hasPage = false;
        return SQORIXResult::SUCCESS;
    default:
        hasPage = true;
        return SQORIXResult::SUCCESS;
    }
}

} // namespace

namespace Inner {

SQORIXResult SQORIXSessionImpl::noteResult(SQORIXResult result) {
    switch (result) {
    case SQORIXResult::SUCCESS:
    case SQORIXResult::MISUSE:
        break;
    case SQORIXResult::USER_CANCEL:
    case SQORIXResult::BUSY:
    case SQORIXResult::SECURITY_ERROR:
        errorOccurred = true;
        break;
    default:
        scanning = false;
        errorOccurred = true;
        break;
    }
    return result;
}

} // namespace Inner

SQORIXSession::SQORIXSession(Common::SDevice& device, Common::ISCallback* callback,
                             const SQORIXSessionSettings& settings)
    : impl(new (std::nothrow) Inner::SQORIXSessionImpl(device, callback, settings)) {}

SQORIXSession::~SQORIXSession() {
    close(true);
    delete impl;
}

bool SQORIXSession::isOpen() const {
    return impl != nullptr && impl->opened;
}

SQORIXResult SQORIXSession::inquiry(SQORIXInquiryInfo& info) {
    if (impl == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    Inner::SQORIXInquiryResponse response;
    SQORIXResult result = impl->protocol.inquiry(response);
    if (result == SQORIXResult::SUCCESS)
        info = response.info;
    return result;
}

SQORIXResult SQORIXSession::open() {
    if (impl == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    if (impl->opened)
        return misuse("[ERROR] SQORIXSession::open: already opened");
    SQORIXInquiryInfo info;
    SQORIXResult result = inquiry(info);
    if (result != SQORIXResult::SUCCESS)
        return result;
    if (info.keyExchangeRequired) {
        result = Inner::runKeyExchange(*impl);
        if (result != SQORIXResult::SUCCESS)
            return result;
    }
    impl->opened = true;
    return SQORIXResult::SUCCESS;
}

SQORIXResult SQORIXSession::getDataBlock(SDataBlock& block) {
    if (impl == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    return impl->noteResult(nextDataBlock(*impl, block));
}

SQORIXResult SQORIXSession::canDeliverPage() const {
    if (impl == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    return blockRefusal(*impl);
}

SQORIXResult SQORIXSession::queryNextPage(bool& hasPage) {
    if (impl == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    return impl->noteResult(nextPage(*impl, hasPage));
}

SQORIXResult SQORIXSession::close(bool skipHostCancel) {
    if (impl == nullptr)
        return SQORIXResult::UNKNOWN_ERROR;
    if (!impl->opened)
        return SQORIXResult::MISUSE;
    SQORIXResult result = SQORIXResult::SUCCESS;
    if (impl->scanning && !skipHostCancel) {
        SQORIXReadResponse response;
        result = impl->protocol.read(SQORIXReadRequest(kHostCancelRead), response, false);
        if (result != SQORIXResult::SUCCESS)
            logPrint(sdkLog(), "[WARNING] SQORIXSession::close: host cancel failed: %ts",
                     qorixResultName(result));
    }
    Inner::dropSecurityState(*impl);
    impl->errorOccurred = false;
    impl->firstPage = true;
    impl->scanning = false;
    impl->opened = false;
    return result;
}

} // namespace QORIXSDK
} // namespace VantrelFramework
