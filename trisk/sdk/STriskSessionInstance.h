// One open session of the crypto layer and one key of its key manager, shared by the session
// and key holders through counted pointers.
#pragma once

#include <cstdint>

#include "framework/memory/SSP.h"
#include "trisk/sdk/STriskTypes.h"

namespace VantrelFramework {
namespace TriskSDK {
namespace Inner {

// A key of the process-wide key manager with the mapping it was made under. Deleting the key
// is the key holder's job, not this record's.
struct STriskKeyInstance {
    STriskKeyInstance(uint32_t keyId_, const STriskMapping& mapping_)
        : keyId(keyId_)
        , mapping(mapping_) {}

    uint32_t keyId;
    STriskMapping mapping;
};

class STriskSessionInstance {
public:
    STriskSessionInstance() = default;
    ~STriskSessionInstance() { close(); }
    STriskSessionInstance(const STriskSessionInstance&) = delete;
    STriskSessionInstance& operator=(const STriskSessionInstance&) = delete;

    bool isOpen() const { return sessionId != 0; }
    uint32_t id() const { return sessionId; }

    STriskResult open();
    void close();

    STriskResult changeEncryptType(int32_t type);
    // Symmetric mappings take the symmetric path; asymmetric ones the key-image path when the
    // flag is set.
    STriskResult selectEncryptType(const STriskMapping& mapping, bool asymmetricFlag);
    STriskResult changeCryptoMapping(const STriskMapping& mapping);

    STriskResult generateKeyPair(const STriskMapping& mapping, SSP<STriskKeyInstance>& out);
    // Writes the key's public image into out, which holds mapping.wrappedKeySize() bytes.
    STriskResult wrapKey(const STriskKeyInstance& key, uint8_t* out, uint32_t& length);
    // The layer converts the image in data in place.
    STriskResult unwrapKey(const STriskMapping& mapping, uint8_t* data, uint32_t length,
                           SSP<STriskKeyInstance>& out);
    STriskResult deriveKey(const STriskKeyInstance& own, const STriskKeyInstance& peer, uint32_t keySizeCode,
                           SSP<STriskKeyInstance>& out);
    // out holds paddedCipherSize(n) bytes.
    STriskResult symmetricEncrypt(const STriskKeyInstance& key, const uint8_t* in, uint32_t n, uint8_t* out,
                                  uint32_t& outLength);
    // out holds n bytes; it may be in (decryption in place).
    STriskResult symmetricDecrypt(const STriskKeyInstance& key, const uint8_t* in, uint32_t n, uint8_t* out,
                                  uint32_t& outLength);
    STriskResult deleteKey(uint32_t keyId);

private:
    STriskResult prepareSymmetric(const STriskKeyInstance& key, const char* operation);

    uint32_t sessionId = 0;
};

} // namespace Inner
} // namespace TriskSDK
} // namespace VantrelFramework
