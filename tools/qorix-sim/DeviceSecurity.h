#pragma once

// The device's side of the key exchange and of the block encryption, done with OpenSSL so that
// the plug-in's own crypto meets an independent implementation: an ECDH key pair on secp160r1,
// the 240-byte public key-record image both ways, the session key derived from the shared
// secret (the secret's 20 bytes, then its first 12 bytes XOR the layer's mask), and every data
// block sent as AES-256-CBC under the layer's fixed initial value with PKCS padding, each block
// a message of its own.

#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace QorixSim {

const size_t kKeyImageSize = 240;
const size_t kCoordinateSize = 20;

using SessionKey = std::array<uint8_t, 32>;
using Coordinate = std::array<uint8_t, kCoordinateSize>;

// The public image of an ECDH key: key id, type and flags 0, curve 0, no d, X and Y of 20
// bytes each with their length words, all words big-endian.
std::vector<uint8_t> publicKeyImage(uint32_t keyId, const Coordinate& x, const Coordinate& y);
// X and Y of a public image; false unless it is 240 bytes with 20-byte X and Y.
bool readPublicKeyImage(const uint8_t* image, size_t length, Coordinate& x, Coordinate& y);

// 16 bytes of plain text per unit with PKCS padding (a whole unit when the length is a multiple
// of 16), encrypted under the fixed initial value.
std::vector<uint8_t> encryptBlock(const SessionKey& key, const std::vector<uint8_t>& plain);
// The same over units that already carry their padding (or deliberately do not).
std::vector<uint8_t> encryptUnits(const SessionKey& key, const std::vector<uint8_t>& units);
// The plain text of a block of encryptBlock; false when the padding is wrong.
bool decryptBlock(const SessionKey& key, const std::vector<uint8_t>& cipher, std::vector<uint8_t>& plain);

// One key pair of the device.
class DeviceKeyPair {
public:
    DeviceKeyPair();
    ~DeviceKeyPair();
    DeviceKeyPair(const DeviceKeyPair&) = delete;
    DeviceKeyPair& operator=(const DeviceKeyPair&) = delete;

    // False when OpenSSL could not make the pair.
    bool valid() const { return m_key != nullptr; }
    const Coordinate& x() const { return m_x; }
    const Coordinate& y() const { return m_y; }
    std::vector<uint8_t> publicImage(uint32_t keyId) const;
    // The 20-byte shared secret with the peer's point; false when the point is not on the curve.
    bool sharedSecret(const Coordinate& peerX, const Coordinate& peerY, Coordinate& secret) const;
    // The session key for the host's public image; false when the image or its point is bad.
    bool sessionKeyFor(const uint8_t* hostImage, size_t length, SessionKey& key) const;

private:
    void* m_key = nullptr; // EVP_PKEY
    Coordinate m_x{};
    Coordinate m_y{};
};

// The 32-byte key from a 20-byte shared secret.
SessionKey deriveSessionKey(const Coordinate& secret);

// encryptBlock into memory of its own, with one OpenSSL context: the cipher text stays valid
// until the next call, and a block costs no allocation once the buffer has grown.
class BlockCipher {
public:
    BlockCipher();
    ~BlockCipher();
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    // With brokenPadding the last padding byte is 0. Empty when OpenSSL fails.
    ByteView encrypt(const SessionKey& key, ByteView plain, bool brokenPadding = false);
    // The same into out, which only ever grows.
    ByteView encryptInto(std::vector<uint8_t>& out, const SessionKey& key, ByteView plain,
                         bool brokenPadding = false);

private:
    void* m_context = nullptr; // EVP_CIPHER_CTX
    std::vector<uint8_t> m_out;
};

struct DeviceSecurityOptions {
    // The device's public image carries an X length its field cannot hold.
    bool badKeyImage = false;
    // Every block goes out with a broken last padding byte.
    bool badPadding = false;
    // Blocks that go out with a broken last padding byte, by the number of the ReadImage
    // request that fetches them (from 1).
    std::function<bool(uint32_t readImage)> badPaddingFor;
};

// The device's security for one connection: its key pair, and the session key derived from
// the host's latest ExchangePublicKey image among the model's requests.
class DeviceSecurity {
public:
    DeviceSecurity(const QorixDeviceModel& model, const DeviceSecurityOptions& options);
    ~DeviceSecurity();
    DeviceSecurity(const DeviceSecurity&) = delete;
    DeviceSecurity& operator=(const DeviceSecurity&) = delete;

    bool valid() const { return m_pair.valid(); }
    const DeviceKeyPair& pair() const { return m_pair; }

    // What the block announced now needs; the ReadImage that fetches it is the next one.
    struct BlockPlan {
        const SessionKey* key = nullptr; // none before a usable exchange: the block goes plain
        bool brokenPadding = false;
    };
    BlockPlan planBlock();
    // The block announced now as it goes on the wire (the plain bytes without a key), valid
    // until the next call.
    ByteView encode(ByteView plain);

private:
    const QorixDeviceModel& m_model;
    DeviceSecurityOptions m_options;
    DeviceKeyPair m_pair;
    BlockCipher m_cipher;
    size_t m_seen = 0;         // requests of the model looked at so far
    uint32_t m_readImages = 0; // ReadImage requests among them
    bool m_haveKey = false;
    SessionKey m_sessionKey{};
};

// Turns the device's security on when its inquiry flags ask for a key exchange (bit 0); set
// the flags first. The model then answers ExchangePublicKey with the image of a fresh key
// pair; the security is returned (null when off) and the blocks are left to the caller.
std::shared_ptr<DeviceSecurity> attachDeviceSecurity(QorixDeviceModel& model,
                                                     const DeviceSecurityOptions& options = {});

// attachDeviceSecurity, and the model encrypts every block under the key derived from the
// host's latest image, announcing the size of the cipher text; the pages stay plain.
void installDeviceSecurity(QorixDeviceModel& model, const DeviceSecurityOptions& options = {});

} // namespace QorixSim
