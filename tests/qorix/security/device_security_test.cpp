// The simulated device's side of the key exchange: its images, its derivation and the blocks
// it announces and sends while the encoder is installed.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tools/qorix-sim/DeviceSecurity.h"
#include "trisk/TriskConstants.h"

namespace QorixSim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(DeviceSecurity, ImagesCarryTwentyByteCoordinatesAndBadOnesAreRefused) {
    DeviceKeyPair pair;
    ASSERT_TRUE(pair.valid());
    Bytes image = pair.publicImage(0x01020304);
    ASSERT_EQ(image.size(), 240u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 88), Bytes(84, 0));
    EXPECT_EQ(Bytes(image.begin() + 88, image.begin() + 92), Bytes({0, 0, 0, 20}));
    EXPECT_EQ(Bytes(image.begin() + 164, image.begin() + 168), Bytes({0, 0, 0, 20}));
    Coordinate x{}, y{};
    ASSERT_TRUE(readPublicKeyImage(image.data(), image.size(), x, y));
    EXPECT_EQ(x, pair.x());
    EXPECT_EQ(y, pair.y());

    struct {
        const char* id;
        size_t at;
        uint8_t value;
        size_t length;
    } rows[] = {
        {"short", 0, 0, 239},
        {"x_length_21", 91, 21, 240},
        {"y_length_0", 167, 0, 240},
        {"x_length_high_byte", 88, 1, 240},
    };
    for (auto& row : rows) {
        Bytes bad = image;
        bad[row.at] = row.value;
        EXPECT_FALSE(readPublicKeyImage(bad.data(), row.length, x, y)) << row.id;
    }
}

TEST(DeviceSecurity, TwoPairsAgreeAndAPointOffTheCurveIsRefused) {
    DeviceKeyPair a, b;
    ASSERT_TRUE(a.valid() && b.valid());
    Coordinate ab{}, ba{};
    ASSERT_TRUE(a.sharedSecret(b.x(), b.y(), ab));
    ASSERT_TRUE(b.sharedSecret(a.x(), a.y(), ba));
    EXPECT_EQ(ab, ba);

    Coordinate offY = b.y();
    offY[19] ^= 1;
    Coordinate secret{};
    EXPECT_FALSE(a.sharedSecret(b.x(), offY, secret));

    // The key: the 20-byte secret, then its first 12 bytes under the layer's mask.
    SessionKey key = deriveSessionKey(ab);
    SessionKey viaImage{};
    Bytes image = b.publicImage(9);
    ASSERT_TRUE(a.sessionKeyFor(image.data(), image.size(), viaImage));
    EXPECT_EQ(viaImage, key);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(key[i], ab[i]) << i;
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(key[20 + i], ab[i] ^ TRISK_KDF_MASK[i]) << i;
}

TEST(DeviceSecurity, BlocksAreCbcMessagesOfTheirOwn) {
    SessionKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i);
    for (size_t n : {0u, 1u, 16u, 1000u}) {
        Bytes plain(n, 0x5A);
        Bytes cipher = encryptBlock(key, plain);
        EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16) << n;
        Bytes back;
        ASSERT_TRUE(decryptBlock(key, cipher, back)) << n;
        EXPECT_EQ(back, plain) << n;
    }
    // The same plain text encrypts alike every time: one fixed initial value, no chaining on.
    EXPECT_EQ(encryptBlock(key, Bytes(32, 1)), encryptBlock(key, Bytes(32, 1)));
}

TEST(DeviceSecurity, InstalledOnlyWhenAskedAndPagesStayPlain) {
    QorixDeviceModel plainDevice;
    plainDevice.pages = {{Bytes(10, 1)}};
    installDeviceSecurity(plainDevice, {});
    EXPECT_FALSE(plainDevice.blockEncoder);
    EXPECT_EQ(plainDevice.pages[0][0].size(), 10u);

    QorixDeviceModel device;
    device.inquiryFlags = 0x01;
    device.pages = {{Bytes(10, 1), Bytes(16, 2)}, {Bytes(1, 3)}};
    installDeviceSecurity(device, {});
    ASSERT_TRUE(device.blockEncoder);
    Coordinate x{}, y{};
    EXPECT_TRUE(readPublicKeyImage(device.deviceKey.data(), device.deviceKey.size(), x, y));
    EXPECT_EQ(device.pages[0][0], Bytes(10, 1));
    EXPECT_EQ(device.pages[0][1], Bytes(16, 2));
    EXPECT_EQ(device.pages[1][0], Bytes(1, 3));

    QorixDeviceModel badImage;
    badImage.inquiryFlags = 0x01;
    DeviceSecurityOptions options;
    options.badKeyImage = true;
    installDeviceSecurity(badImage, options);
    EXPECT_FALSE(readPublicKeyImage(badImage.deviceKey.data(), badImage.deviceKey.size(), x, y));
}

TEST(DeviceSecurity, AnnouncesAndSendsEachBlocksCipherText) {
    QorixDeviceModel device;
    device.inquiryFlags = 0x01;
    device.pages = {{Bytes(10, 1), Bytes(16, 2), Bytes(1, 3)}};
    DeviceSecurityOptions options;
    options.badPaddingFor = [](uint32_t readImage) { return readImage == 3; };
    installDeviceSecurity(device, options);

    DeviceKeyPair host;
    ASSERT_TRUE(host.valid());
    Bytes exchange{0x1B, 0xAA, 0x64, 0xFB, 0xF0};
    Bytes image = host.publicImage(5);
    exchange.insert(exchange.end(), image.begin(), image.end());
    exchange.resize(255, 0);
    Bytes reply = device.handleRequest(exchange.data(), exchange.size()).bytes;
    ASSERT_EQ(reply.size(), 255u);
    SessionKey key{};
    ASSERT_TRUE(host.sessionKeyFor(reply.data() + 7, 240, key));

    Bytes read{0x1B, 0xAA, 0x28, 0xFB};
    read.resize(255, 0);
    const Bytes readImage{0x1B, 0xAA, 0x29, 0x00};
    struct {
        uint32_t announced;
        bool decrypts;
    } blocks[] = {{16, true}, {32, true}, {16, false}};
    for (size_t i = 0; i < 3; ++i) {
        Bytes announcement = device.handleRequest(read.data(), read.size()).bytes;
        ASSERT_EQ(announcement.size(), 255u) << i;
        EXPECT_EQ(announcement[6], blocks[i].announced) << i;
        Bytes cipher = device.handleRequest(readImage.data(), readImage.size()).bytes;
        EXPECT_EQ(cipher.size(), blocks[i].announced) << i;
        Bytes plain;
        EXPECT_EQ(decryptBlock(key, cipher, plain), blocks[i].decrypts) << i;
        if (blocks[i].decrypts) {
            EXPECT_EQ(plain, device.pages[0][i]) << i;
        }
    }
    EXPECT_EQ(device.pages[0][1], Bytes(16, 2)) << "the pages stay plain";
}

} // namespace
} // namespace QorixSim
