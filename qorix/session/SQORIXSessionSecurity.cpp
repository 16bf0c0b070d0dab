#include "qorix/session/SQORIXSessionSecurity.h"

#include <new>
#include <vector>

#include "framework/log/SLogger.h"
#include "qorix/codec/SQORIXRequest.h"
#include "qorix/codec/SQORIXResponse.h"
#include "qorix/session/SQORIXSessionImpl.h"
#include "qorix/QorixLog.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

using TriskSDK::STriskResult;

namespace {

// Selector of the derived key: 256 bits.
const uint32_t kSessionKeySize = 1;

// Drops what the exchange made so far and reports the step that failed.
SQORIXResult securityFailure(SQORIXSessionImpl& impl, const char* line) {
    logPrint(sdkLog(), line);
    dropSecurityState(impl);
    return SQORIXResult::SECURITY_ERROR;
}

SQORIXResult exchangeKeys(SQORIXSessionImpl& impl) {
    if (impl.cryptoSession.generateKeyPair(impl.driverKey) != STriskResult::SUCCESS)
        return securityFailure(impl, "[ERROR] SQORIXSession::open: can't generate Trisk key pair");

    std::vector<uint8_t> image(impl.driverKey.wrappedKeySize(), 0);
    uint32_t length = 0;
    if (impl.driverKey.wrapKey(image.data(), length) != STriskResult::SUCCESS)
        return securityFailure(impl, "[ERROR] SQORIXSession::open: can't wrap Trisk driver key");

    SQORIXExchangePublicKeyRequest request(image.data(), static_cast<uint8_t>(length));
    SQORIXExchangePublicKeyResponse response;
    SQORIXResult exchanged = impl.protocol.exchangePublicKey(request, response);
    if (exchanged != SQORIXResult::SUCCESS) {
        dropSecurityState(impl);
        return exchanged;
    }

    // The layer converts the image in place; the response stays as it came.
    std::vector<uint8_t> deviceImage(response.firmwareKeyData(),
                                     response.firmwareKeyData() + response.firmwareKeyLength());
    if (impl.cryptoSession.unwrapKey(deviceImage.data(), static_cast<uint32_t>(deviceImage.size()),
                                     impl.firmwareKey) != STriskResult::SUCCESS)
        return securityFailure(impl, "[ERROR] SQORIXSession::open: can't unwrap Trisk firmware key");

    if (impl.cryptoSession.deriveKey(impl.driverKey, impl.firmwareKey, kSessionKeySize, impl.sessionKey) !=
        STriskResult::SUCCESS)
        return securityFailure(impl, "[ERROR] SQORIXSession::open: can't derive Trisk key");
    return SQORIXResult::SUCCESS;
}

} // namespace

SQORIXResult runKeyExchange(SQORIXSessionImpl& impl) {
    if (!TriskSDK::isEncryptionCompiledIn || impl.cryptoSession.open() != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "[ERROR] SQORIXSession::open: can't open Trisk session");
        return SQORIXResult::SECURITY_ERROR;
    }
    try {
        return exchangeKeys(impl);
    } catch (const std::bad_alloc&) {
        dropSecurityState(impl);
        return SQORIXResult::UNKNOWN_ERROR;
    }
}

bool hasSessionKey(const SQORIXSessionImpl& impl) {
    return impl.cryptoSession.isOpen();
}

SQORIXResult decryptBlock(SQORIXSessionImpl& impl, SDataBlock& block) {
    std::vector<uint8_t>& buffer = impl.blockBuffer;
    // A trailing part of a 16-byte unit cannot be decrypted and is dropped.
    uint32_t n = static_cast<uint32_t>(buffer.size() / 16 * 16);
    uint32_t outLength = 0;
    STriskResult result = STriskResult::UNKNOWN;
    try {
        // Decrypted in place: the crypto layer reads each unit before it writes it, and the
        // plain text is never longer than the cipher text.
        uint32_t bound = impl.sessionKey.decryptedSizeBound(n);
        if (bound > buffer.size())
            buffer.resize(bound);
        result = impl.sessionKey.symmetricDecrypt(buffer.data(), n, buffer.data(), outLength);
    } catch (const std::bad_alloc&) {
        block.data.clear();
        return SQORIXResult::UNKNOWN_ERROR;
    }
    if (result != STriskResult::SUCCESS) {
        block.data.clear();
        logPrint(sdkLog(), "[ERROR] SQORIXSession::getDataBlock: can't decrypt block");
        return SQORIXResult::SECURITY_ERROR;
    }
    buffer.resize(outLength);
    // The plain text changes hands; the caller's previous buffer receives the next block.
    block.data.swap(buffer);
    return SQORIXResult::SUCCESS;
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
