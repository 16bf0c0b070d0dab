// The scan session's holders of a crypto-layer session and of its keys. The holders share the
// session instance, so a key can be deleted through it as long as the session is open: delete
// the keys before closing their session.
#pragma once

#include <cstdint>

#include "framework/memory/SSP.h"
#include "trisk/sdk/STriskSessionInstance.h"
#include "trisk/sdk/STriskTypes.h"

namespace VantrelFramework {
namespace TriskSDK {

class STriskKey {
public:
    STriskKey() = default;
    ~STriskKey() { deleteKey(); }
    STriskKey(const STriskKey&) = delete;
    STriskKey& operator=(const STriskKey&) = delete;

    bool hasKey() const { return static_cast<bool>(m_key); }
    // Deletes the held key from the key manager (while its session is open) and lets go of it.
    void deleteKey();
    // Lets go of the held key first; takes both pointers when the key pointer is set.
    void assign(const SSP<Inner::STriskSessionInstance>& session, const SSP<Inner::STriskKeyInstance>& key);

    uint32_t wrappedKeySize() const;
    uint32_t decryptedSizeBound(uint32_t n) const;
    uint32_t encryptedSizeBound(uint32_t n) const;

    // out holds wrappedKeySize() bytes.
    STriskResult wrapKey(uint8_t* out, uint32_t& length);
    // out holds decryptedSizeBound(n) bytes; it may be in (decryption in place).
    STriskResult symmetricDecrypt(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t& outLength);
    // out holds encryptedSizeBound(n) bytes.
    STriskResult symmetricEncrypt(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t& outLength);

    const SSP<Inner::STriskKeyInstance>& keyInstance() const { return m_key; }
    const SSP<Inner::STriskSessionInstance>& sessionInstance() const { return m_session; }

private:
    SSP<Inner::STriskSessionInstance> m_session;
    SSP<Inner::STriskKeyInstance> m_key;
};

class STriskSession {
public:
    STriskSession() = default;
    ~STriskSession() { close(); }
    STriskSession(const STriskSession&) = delete;
    STriskSession& operator=(const STriskSession&) = delete;

    bool isOpen() const { return static_cast<bool>(m_instance); }
    STriskResult open();
    // Closes the layer's session at once, even while key holders still share the instance.
    void close();

    // An ECDH key pair on the 160-bit curve.
    STriskResult generateKeyPair(STriskKey& out);
    // A public key from its key-record image; the image is converted in place.
    STriskResult unwrapKey(uint8_t* data, uint32_t length, STriskKey& out);
    STriskResult unwrapSymmetricKey(uint8_t* data, uint32_t length, uint32_t sizeSelector, STriskKey& out);
    // A symmetric key from the own pair and the peer's public key (sizeSelector as keySizeCodeFor).
    STriskResult deriveKey(STriskKey& own, STriskKey& peer, uint32_t sizeSelector, STriskKey& out);

    const SSP<Inner::STriskSessionInstance>& instance() const { return m_instance; }

private:
    SSP<Inner::STriskSessionInstance> m_instance;
};

} // namespace TriskSDK
} // namespace VantrelFramework
