#include "qorix/session/SQORIXSessionSecurity.h"

#include "framework/log/SLogger.h"
#include "qorix/session/SQORIXSessionImpl.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

namespace {
SLogger* sdkLog() {
    return getLogger("VF_QORIX_SDK");
}
} // namespace

SQORIXResult runKeyExchange(SQORIXSessionImpl& impl) {
    if (!impl.cryptoSession.open()) {
        logPrint(sdkLog(), "[ERROR] SQORIXSession::open: can't open Trisk session");
        return SQORIXResult::SECURITY_ERROR;
    }
    // No key pair can be made without the crypto layer.
    dropSecurityState(impl);
    return SQORIXResult::SECURITY_ERROR;
}

bool hasSessionKey(const SQORIXSessionImpl& impl) {
    return impl.cryptoSession.isOpen();
}

SQORIXResult decryptBlock(SQORIXSessionImpl&, SDataBlock& block) {
    block.data.clear();
    logPrint(sdkLog(), "[ERROR] SQORIXSession::getDataBlock: can't decrypt block");
    return SQORIXResult::SECURITY_ERROR;
}

void dropSecurityState(SQORIXSessionImpl& impl) {
    impl.sessionKey.deleteKey();
    impl.firmwareKey.deleteKey();
    impl.driverKey.deleteKey();
    impl.cryptoSession.close();
}

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
