#include "trisk/sdk/STriskSession.h"

#include "trisk/sdk/STriskDefaults.h"

#include <new>

namespace VantrelFramework {
namespace TriskSDK {

using Inner::STriskKeyInstance;
using Inner::STriskSessionInstance;

void STriskKey::deleteKey() {
    if (!m_key)
        return;
    // A key whose session was closed stays in the key manager; the holder lets go of it anyway.
    if (m_session)
        m_session->deleteKey(m_key->keyId);
    m_key.reset();
    m_session.reset();
}

void STriskKey::assign(const SSP<STriskSessionInstance>& session, const SSP<STriskKeyInstance>& key) {
    deleteKey();
    if (!key)
        return;
    m_session = session;
    m_key = key;
}

uint32_t STriskKey::wrappedKeySize() const {
    return m_key ? m_key->mapping.wrappedKeySize() : 1;
}

uint32_t STriskKey::decryptedSizeBound(uint32_t n) const {
    return m_key ? n : 1;
}

uint32_t STriskKey::encryptedSizeBound(uint32_t n) const {
    return m_key ? paddedCipherSize(n) : 1;
}

STriskResult STriskKey::wrapKey(uint8_t* out, uint32_t& length) {
    if (!m_key || !m_session)
        return STriskResult::MISUSE;
    return m_session->wrapKey(*m_key, out, length);
}

STriskResult STriskKey::symmetricDecrypt(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t& outLength) {
    if (!m_key || !m_session)
        return STriskResult::MISUSE;
    return m_session->symmetricDecrypt(*m_key, in, n, out, outLength);
}

STriskResult STriskKey::symmetricEncrypt(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t& outLength) {
    if (!m_key || !m_session)
        return STriskResult::MISUSE;
    return m_session->symmetricEncrypt(*m_key, in, n, out, outLength);
}

STriskResult STriskSession::open() {
    if (isOpen())
        return STriskResult::MISUSE;
    STriskSessionInstance* raw = new (std::nothrow) STriskSessionInstance();
    if (raw == nullptr)
        return STriskResult::UNKNOWN;
    // The counted pointer deletes the instance itself when its counter cannot be allocated.
    SSP<STriskSessionInstance> instance(raw);
    if (!instance)
        return STriskResult::UNKNOWN;
    STriskResult result = instance->open();
    if (result == STriskResult::SUCCESS)
        m_instance = instance;
    return result;
}

void STriskSession::close() {
    if (!m_instance)
        return;
    m_instance->close();
    m_instance.reset();
}

STriskResult STriskSession::generateKeyPair(STriskKey& out) {
    if (!m_instance)
        return STriskResult::MISUSE;
    SSP<STriskKeyInstance> key;
    STriskResult result = m_instance->generateKeyPair(defaultAsymmetricMapping, key);
    if (result == STriskResult::SUCCESS)
        out.assign(m_instance, key);
    return result;
}

STriskResult STriskSession::unwrapKey(uint8_t* data, uint32_t length, STriskKey& out) {
    if (!m_instance)
        return STriskResult::MISUSE;
    SSP<STriskKeyInstance> key;
    STriskResult result = m_instance->unwrapKey(defaultAsymmetricMapping, data, length, key);
    if (result == STriskResult::SUCCESS)
        out.assign(m_instance, key);
    return result;
}

STriskResult STriskSession::unwrapSymmetricKey(uint8_t* data, uint32_t length, uint32_t sizeSelector,
                                               STriskKey& out) {
    if (!m_instance)
        return STriskResult::MISUSE;
    STriskMapping mapping = symmetricUnwrapMapping;
    mapping.keySizeCode = keySizeCodeFor(sizeSelector);
    SSP<STriskKeyInstance> key;
    STriskResult result = m_instance->unwrapKey(mapping, data, length, key);
    if (result == STriskResult::SUCCESS)
        out.assign(m_instance, key);
    return result;
}

STriskResult STriskSession::deriveKey(STriskKey& own, STriskKey& peer, uint32_t sizeSelector,
                                      STriskKey& out) {
    if (!m_instance || !own.hasKey() || !peer.hasKey())
        return STriskResult::MISUSE;
    SSP<STriskKeyInstance> key;
    STriskResult result =
        m_instance->deriveKey(*own.keyInstance(), *peer.keyInstance(), keySizeCodeFor(sizeSelector), key);
    if (result == STriskResult::SUCCESS)
        out.assign(m_instance, key);
    return result;
}

} // namespace TriskSDK
} // namespace VantrelFramework
