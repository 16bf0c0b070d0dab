#include "tools/qorix-sim/DeviceSecurity.h"

#include "trisk/TriskConstants.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace QorixSim {

namespace {

const char kCurve[] = "secp160r1";
const size_t kUnit = 16;
const size_t kFieldSize = 72;
const size_t kOffsetXLength = 88;
const size_t kOffsetX = 92;
const size_t kOffsetYLength = 164;
const size_t kOffsetY = 168;
// Where the device's key field starts in the host's ExchangePublicKey request.
const size_t kRequestKeyOffset = 5;
const uint32_t kDeviceKeyId = 0x51D0C0DEu;

void putWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t getWord(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

EVP_PKEY* asKey(void* key) {
    return static_cast<EVP_PKEY*>(key);
}

bool coordinateOf(EVP_PKEY* key, const char* name, Coordinate& out) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1)
        return false;
    bool ok = BN_bn2binpad(value, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
    BN_free(value);
    return ok;
}

// A public key of the curve from its coordinates; null when the point is not on the curve.
EVP_PKEY* peerKey(const Coordinate& x, const Coordinate& y) {
    uint8_t point[1 + 2 * kCoordinateSize];
    point[0] = 0x04;
    std::memcpy(point + 1, x.data(), x.size());
    std::memcpy(point + 1 + x.size(), y.data(), y.size());
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kCurve), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    if (key == nullptr)
        return nullptr;
    // fromdata takes any encoding; the check refuses a point off the curve.
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    bool onCurve = check != nullptr && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!onCurve) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

std::vector<uint8_t> runCbc(const SessionKey& key, const std::vector<uint8_t>& in, bool encrypt, bool padding,
                            bool& ok) {
    std::vector<uint8_t> out(in.size() + kUnit);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int tail = 0;
    ok = ctx != nullptr &&
         EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), TRISK_FIXED_IV.data(),
                           encrypt ? 1 : 0) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
         EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
         EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? static_cast<size_t>(n + tail) : 0);
    return out;
}

} // namespace

std::vector<uint8_t> publicKeyImage(uint32_t keyId, const Coordinate& x, const Coordinate& y) {
    std::vector<uint8_t> image(kKeyImageSize, 0);
    putWord(&image[0], keyId);
    putWord(&image[kOffsetXLength], kCoordinateSize);
    std::copy(x.begin(), x.end(), image.begin() + kOffsetX);
    putWord(&image[kOffsetYLength], kCoordinateSize);
    std::copy(y.begin(), y.end(), image.begin() + kOffsetY);
    return image;
}

bool readPublicKeyImage(const uint8_t* image, size_t length, Coordinate& x, Coordinate& y) {
    if (image == nullptr || length != kKeyImageSize || getWord(image + kOffsetXLength) != kCoordinateSize ||
        getWord(image + kOffsetYLength) != kCoordinateSize)
        return false;
    std::copy_n(image + kOffsetX, kCoordinateSize, x.begin());
    std::copy_n(image + kOffsetY, kCoordinateSize, y.begin());
    return true;
}

std::vector<uint8_t> encryptBlock(const SessionKey& key, const std::vector<uint8_t>& plain) {
    bool ok = false;
    return runCbc(key, plain, true, true, ok);
}

std::vector<uint8_t> encryptUnits(const SessionKey& key, const std::vector<uint8_t>& units) {
    bool ok = false;
    return runCbc(key, units, true, false, ok);
}

bool decryptBlock(const SessionKey& key, const std::vector<uint8_t>& cipher, std::vector<uint8_t>& plain) {
    bool ok = false;
    plain = runCbc(key, cipher, false, true, ok);
    return ok;
}

SessionKey deriveSessionKey(const Coordinate& secret) {
    SessionKey key{};
    std::copy(secret.begin(), secret.end(), key.begin());
    for (size_t i = 0; i < key.size() - secret.size(); ++i)
        key[secret.size() + i] = secret[i] ^ TRISK_KDF_MASK[i];
    return key;
}

DeviceKeyPair::DeviceKeyPair() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve);
    if (key == nullptr)
        return;
    if (!coordinateOf(key, OSSL_PKEY_PARAM_EC_PUB_X, m_x) ||
        !coordinateOf(key, OSSL_PKEY_PARAM_EC_PUB_Y, m_y)) {
        EVP_PKEY_free(key);
        return;
    }
    m_key = key;
}

DeviceKeyPair::~DeviceKeyPair() {
    EVP_PKEY_free(asKey(m_key));
}

std::vector<uint8_t> DeviceKeyPair::publicImage(uint32_t keyId) const {
    return publicKeyImage(keyId, m_x, m_y);
}

bool DeviceKeyPair::sharedSecret(const Coordinate& peerX, const Coordinate& peerY, Coordinate& secret) const {
    if (m_key == nullptr)
        return false;
    EVP_PKEY* peer = peerKey(peerX, peerY);
    if (peer == nullptr)
        return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, asKey(m_key), nullptr);
    size_t length = secret.size();
    bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
              EVP_PKEY_derive(ctx, secret.data(), &length) == 1 && length == secret.size();
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    return ok;
}

bool DeviceKeyPair::sessionKeyFor(const uint8_t* hostImage, size_t length, SessionKey& key) const {
    Coordinate x{};
    Coordinate y{};
    Coordinate secret{};
    if (!readPublicKeyImage(hostImage, length, x, y) || !sharedSecret(x, y, secret))
        return false;
    key = deriveSessionKey(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    return true;
}

BlockCipher::BlockCipher()
    : m_context(EVP_CIPHER_CTX_new()) {}

BlockCipher::~BlockCipher() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_context));
}

ByteView BlockCipher::encrypt(const SessionKey& key, ByteView plain, bool brokenPadding) {
    return encryptInto(m_out, key, plain, brokenPadding);
}

ByteView BlockCipher::encryptInto(std::vector<uint8_t>& out, const SessionKey& key, ByteView plain,
                                  bool brokenPadding) {
    EVP_CIPHER_CTX* ctx = static_cast<EVP_CIPHER_CTX*>(m_context);
    size_t whole = plain.size - plain.size % kUnit;
    if (out.size() < whole + kUnit)
        out.resize(whole + kUnit);
    // The padding unit: the plain tail and its padding, the last byte 0 when broken.
    uint8_t last[kUnit];
    uint8_t pad = static_cast<uint8_t>(kUnit - plain.size % kUnit);
    if (plain.size != whole)
        std::memcpy(last, plain.data + whole, plain.size - whole);
    std::memset(last + (plain.size - whole), pad, pad);
    if (brokenPadding)
        last[kUnit - 1] = 0;
    int n = 0;
    int tail = 0;
    bool ok =
        ctx != nullptr &&
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), TRISK_FIXED_IV.data()) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        (whole == 0 || EVP_EncryptUpdate(ctx, out.data(), &n, plain.data, static_cast<int>(whole)) == 1) &&
        EVP_EncryptUpdate(ctx, out.data() + n, &tail, last, static_cast<int>(kUnit)) == 1;
    if (!ok)
        return ByteView();
    return ByteView{out.data(), static_cast<size_t>(n + tail)};
}

DeviceSecurity::DeviceSecurity(const QorixDeviceModel& model, const DeviceSecurityOptions& options)
    : m_model(model)
    , m_options(options) {}

DeviceSecurity::~DeviceSecurity() {
    OPENSSL_cleanse(m_sessionKey.data(), m_sessionKey.size());
}

DeviceSecurity::BlockPlan DeviceSecurity::planBlock() {
    const std::vector<ModelRequest>& requests = m_model.requests();
    for (; m_seen < requests.size(); ++m_seen) {
        const ModelRequest& request = requests[m_seen];
        if (request.endpointZero)
            continue;
        if (request.command == kReadImage)
            ++m_readImages;
        if (request.command == kExchangePublicKey)
            m_haveKey =
                request.bytes.size() >= kRequestKeyOffset + kKeyImageSize &&
                m_pair.sessionKeyFor(request.bytes.data() + kRequestKeyOffset, kKeyImageSize, m_sessionKey);
    }
    BlockPlan plan;
    if (!m_haveKey)
        return plan;
    uint32_t readImage = m_readImages + 1;
    plan.key = &m_sessionKey;
    plan.brokenPadding =
        m_options.badPadding || (m_options.badPaddingFor && m_options.badPaddingFor(readImage));
    return plan;
}

ByteView DeviceSecurity::encode(ByteView plain) {
    BlockPlan plan = planBlock();
    if (plan.key == nullptr)
        return plain;
    return m_cipher.encrypt(*plan.key, plain, plan.brokenPadding);
}

std::shared_ptr<DeviceSecurity> attachDeviceSecurity(QorixDeviceModel& model,
                                                     const DeviceSecurityOptions& options) {
    model.blockEncoder = nullptr;
    if ((model.inquiryFlags & 0x01) == 0)
        return nullptr;
    std::shared_ptr<DeviceSecurity> security = std::make_shared<DeviceSecurity>(model, options);
    if (!security->valid())
        return nullptr;
    model.deviceKey = security->pair().publicImage(kDeviceKeyId);
    if (options.badKeyImage)
        putWord(&model.deviceKey[kOffsetXLength], kFieldSize + 1);
    return security;
}

void installDeviceSecurity(QorixDeviceModel& model, const DeviceSecurityOptions& options) {
    std::shared_ptr<DeviceSecurity> security = attachDeviceSecurity(model, options);
    if (!security)
        return;
    model.blockEncoder = [security](const QorixDeviceModel::Block& plain) {
        ByteView wire = security->encode(ByteView{plain.data(), plain.size()});
        return QorixDeviceModel::Block(wire.data, wire.data + wire.size);
    };
}

} // namespace QorixSim
