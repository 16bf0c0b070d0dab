#include "trisk/sdk/STriskSessionInstance.h"

#include "trisk/dispatch/TriskCipherOps.h"
#include "trisk/keys/KeyEntries.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/sdk/STriskDefaults.h"
#include "trisk/session/TriskSessions.h"

#include <new>

#include "framework/log/SLogger.h"

namespace VantrelFramework {
namespace TriskSDK {
namespace Inner {

namespace {

SLogger* sdkLog() {
    static SLogChannel channel("VF_TRISK_SDK");
    return channel.logger();
}

// Logs a failed layer call with the code's text and maps the code.
STriskResult failed(const char* format, TRISK_RV code) {
    logPrint(sdkLog(), format, triskResultName(code));
    return toTriskResult(code);
}

// A key record for out; the pointer stays empty when either allocation fails.
STriskResult makeKey(uint32_t keyId, const STriskMapping& mapping, SSP<STriskKeyInstance>& out) {
    STriskKeyInstance* key = new (std::nothrow) STriskKeyInstance(keyId, mapping);
    if (key == nullptr)
        return STriskResult::UNKNOWN;
    out = SSP<STriskKeyInstance>(key);
    return out ? STriskResult::SUCCESS : STriskResult::UNKNOWN;
}

} // namespace

STriskResult STriskSessionInstance::open() {
    if (isOpen())
        return STriskResult::MISUSE;
    uint32_t id = 0;
    TRISK_RV rv = C_OpenSession(&id);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::open: C_OpenSession failed: %ts", rv);
    sessionId = id;
    return STriskResult::SUCCESS;
}

void STriskSessionInstance::close() {
    if (!isOpen())
        return;
    TRISK_RV rv = C_CloseSession(sessionId);
    if (rv != TRISK_OK)
        logPrint(sdkLog(), "STriskSessionInstance::close: C_CloseSession failed: %ts", triskResultName(rv));
    sessionId = 0;
}

STriskResult STriskSessionInstance::changeEncryptType(int32_t type) {
    if (!isOpen())
        return STriskResult::MISUSE;
    TRISK_RV rv = C_ChangeEncryptType(sessionId, type);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::changeEncryptType: C_ChangeEncryptType failed: %ts", rv);
    return STriskResult::SUCCESS;
}

STriskResult STriskSessionInstance::selectEncryptType(const STriskMapping& mapping, bool asymmetricFlag) {
    if (mapping.type == TRISK_TYPE_CIPHER)
        return changeEncryptType(0);
    if (mapping.type == TRISK_TYPE_ASYMMETRIC)
        return changeEncryptType(asymmetricFlag ? 1 : 2);
    return STriskResult::SUCCESS;
}

STriskResult STriskSessionInstance::changeCryptoMapping(const STriskMapping& mapping) {
    if (!isOpen())
        return STriskResult::MISUSE;
    TRISK_RV rv = C_ChangeCryptoMapping(sessionId, mapping.type, mapping.algorithm, mapping.mode,
                                        mapping.padding, mapping.keySizeCode, mapping.engine);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::changeCryptoMapping: C_ChangeCryptoMapping failed: %ts", rv);
    return STriskResult::SUCCESS;
}

STriskResult STriskSessionInstance::generateKeyPair(const STriskMapping& mapping,
                                                    SSP<STriskKeyInstance>& out) {
    if (!isOpen())
        return STriskResult::MISUSE;
    STriskResult result = changeCryptoMapping(mapping);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::generateKeyPair: unable to change crypto mapping");
        return result;
    }
    uint32_t keyId = 0;
    TRISK_RV rv = C_GenerateKeyPair(sessionId, &keyId);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::generateKeyPair: C_GenerateKeyPair failed: %ts", rv);
    return makeKey(keyId, mapping, out);
}

STriskResult STriskSessionInstance::wrapKey(const STriskKeyInstance& key, uint8_t* out, uint32_t& length) {
    if (!isOpen())
        return STriskResult::MISUSE;
    if (key.mapping != defaultAsymmetricMapping)
        return STriskResult::INVALID_KEY;
    STriskResult result = selectEncryptType(key.mapping, true);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::wrapKey: unable to change encrypt type");
        return result;
    }
    result = changeCryptoMapping(key.mapping);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::wrapKey: unable to change crypto mapping");
        return result;
    }
    length = 0;
    TRISK_RV rv = C_WrapKey(sessionId, 0, key.keyId, out, &length);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::wrapKey: C_WrapKey failed: %ts", rv);
    return length > key.mapping.wrappedKeySize() ? STriskResult::UNKNOWN : STriskResult::SUCCESS;
}

STriskResult STriskSessionInstance::unwrapKey(const STriskMapping& mapping, uint8_t* data, uint32_t length,
                                              SSP<STriskKeyInstance>& out) {
    if (!isOpen())
        return STriskResult::MISUSE;
    STriskResult result = selectEncryptType(mapping, true);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::unwrapKey: unable to change encrypt type");
        return result;
    }
    result = changeCryptoMapping(mapping);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::unwrapKey: unable to change crypto mapping");
        return result;
    }
    uint32_t keyId = 0;
    TRISK_RV rv = C_UnwrapKey(sessionId, 0, data, length, &keyId);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::unwrapKey: C_UnwrapKey failed: %ts", rv);
    return makeKey(keyId, mapping, out);
}

STriskResult STriskSessionInstance::deriveKey(const STriskKeyInstance& own, const STriskKeyInstance& peer,
                                              uint32_t keySizeCode, SSP<STriskKeyInstance>& out) {
    if (!isOpen())
        return STriskResult::MISUSE;
    if (own.mapping != peer.mapping || own.mapping != defaultAsymmetricMapping)
        return STriskResult::INVALID_KEY;
    STriskResult result = changeCryptoMapping(own.mapping);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::deriveKey: unable to change crypto mapping");
        return result;
    }
    uint32_t keyId = 0;
    TRISK_RV rv = C_DeriveKeyEx(sessionId, own.keyId, peer.keyId, keySizeCode, &keyId);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::deriveKey: C_DeriveKeyEx failed: %ts", rv);
    STriskMapping mapping = derivedKeyMapping;
    mapping.keySizeCode = keySizeCode;
    return makeKey(keyId, mapping, out);
}

// Both directions start alike; operation names the caller in the log lines.
STriskResult STriskSessionInstance::prepareSymmetric(const STriskKeyInstance& key, const char* operation) {
    if (!isOpen())
        return STriskResult::MISUSE;
    if (key.mapping.type != TRISK_TYPE_CIPHER)
        return STriskResult::INVALID_KEY;
    STriskResult result = changeEncryptType(0);
    if (result != STriskResult::SUCCESS) {
        logPrint(sdkLog(), "STriskSessionInstance::%s: unable to change encrypt type", operation);
        return result;
    }
    result = changeCryptoMapping(key.mapping);
    if (result != STriskResult::SUCCESS)
        logPrint(sdkLog(), "STriskSessionInstance::%s: unable to change crypto mapping", operation);
    return result;
}

STriskResult STriskSessionInstance::symmetricEncrypt(const STriskKeyInstance& key, const uint8_t* in,
                                                     uint32_t n, uint8_t* out, uint32_t& outLength) {
    STriskResult result = prepareSymmetric(key, "symmetricEncrypt");
    if (result != STriskResult::SUCCESS)
        return result;
    TRISK_RV rv = C_EncryptInit(sessionId, key.keyId);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::symmetricEncrypt: C_EncryptInit failed: %ts", rv);
    outLength = 0;
    rv = C_Encrypt(sessionId, in, n, out, &outLength);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::symmetricEncrypt: C_Encrypt failed: %ts", rv);
    return outLength > paddedCipherSize(n) ? STriskResult::UNKNOWN : STriskResult::SUCCESS;
}

STriskResult STriskSessionInstance::symmetricDecrypt(const STriskKeyInstance& key, const uint8_t* in,
                                                     uint32_t n, uint8_t* out, uint32_t& outLength) {
    STriskResult result = prepareSymmetric(key, "symmetricDecrypt");
    if (result != STriskResult::SUCCESS)
        return result;
    TRISK_RV rv = C_DecryptInit(sessionId, key.keyId);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::symmetricDecrypt: C_DecryptInit failed: %ts", rv);
    outLength = 0;
    rv = C_Decrypt(sessionId, in, n, out, &outLength);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::symmetricDecrypt: C_Decrypt failed: %ts", rv);
    return outLength > n ? STriskResult::UNKNOWN : STriskResult::SUCCESS;
}

STriskResult STriskSessionInstance::deleteKey(uint32_t keyId) {
    if (!isOpen())
        return STriskResult::MISUSE;
    TRISK_RV rv = C_DeleteKey(sessionId, keyId);
    if (rv != TRISK_OK)
        return failed("STriskSessionInstance::deleteKey: C_DeleteKey failed: %ts", rv);
    return STriskResult::SUCCESS;
}

} // namespace Inner
} // namespace TriskSDK
} // namespace VantrelFramework
