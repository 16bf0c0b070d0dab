// Digests, MACs and keystreams must not depend on how the input is cut into updates.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quandril/container/QuandrilContainer.h"

namespace {

const QuandrilAlgorithmId kIds[] = {
    QD_ALG_MD5,         QD_ALG_SHA1,     QD_ALG_SHA256,    QD_ALG_SHA384,      QD_ALG_SHA512,
    QD_ALG_CMAC_AES128, QD_ALG_HMAC_MD5, QD_ALG_HMAC_SHA1, QD_ALG_HMAC_SHA256, QD_ALG_HMAC_SHA384,
    QD_ALG_HMAC_SHA512, QD_ALG_RC4,      QD_ALG_SNOW2};

// Runs the algorithm over data, cut after every piece length taken from cuts (0 = one update).
std::vector<uint8_t> run(QuandrilAlgorithmId id, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, const uint8_t* cuts, size_t cutCount) {
    QuandrilContainer* c = create_QuandrilContainer(id);
    if (c == nullptr)
        abort();
    std::vector<uint8_t> out(length > 64 ? length : 64, 0);
    static const uint8_t iv[16] = {1, 2, 3};
    bool stream = id == QD_ALG_RC4 || id == QD_ALG_SNOW2;
    bool mac = id >= QD_ALG_CMAC_AES128 && id <= QD_ALG_HMAC_SHA512;
    int rc = stream ? c->CIPHER_init(c, 0, 0, key, keyLength, iv)
             : mac  ? c->MAC_init(c, key, keyLength)
                    : c->HASH_init(c);
    if (rc != QD_OK)
        abort();
    uint32_t at = 0;
    for (size_t k = 0; at < length; ++k) {
        uint32_t n = cutCount == 0 ? length - at : 1u + cuts[k % cutCount];
        if (id == QD_ALG_SNOW2)
            n = (n / 4 + 1) * 4;
        if (n > length - at)
            n = length - at;
        rc = stream ? c->CIPHER_update(c, data + at, n, out.data() + at, nullptr)
             : mac  ? c->MAC_update(c, data + at, n)
                    : c->HASH_update(c, data + at, n);
        if (rc != QD_OK)
            abort();
        at += n;
    }
    if (mac)
        rc = c->MAC_final(c, out.data(), nullptr);
    else if (!stream)
        rc = c->HASH_final(c, out.data());
    if (rc != QD_OK)
        abort();
    destroy_QuandrilContainer(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    QuandrilAlgorithmId id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    size_t cutCount = 1 + data[1] % 4;
    if (size < 2 + cutCount)
        return 0;
    const uint8_t* cuts = data + 2;
    const uint8_t* rest = data + 2 + cutCount;
    uint32_t restLength = uint32_t(size - 2 - cutCount);
    uint8_t key[200] = {0x0f};
    uint32_t keyLength = id == QD_ALG_CMAC_AES128 ? 16
                         : id == QD_ALG_SNOW2     ? 32
                         : id == QD_ALG_RC4       ? 1 + data[1] % 32
                                                  : data[1] % 200;
    if (id == QD_ALG_SNOW2)
        restLength &= ~3u;
    std::vector<uint8_t> whole = run(id, key, keyLength, rest, restLength, cuts, 0);
    std::vector<uint8_t> pieces = run(id, key, keyLength, rest, restLength, cuts, cutCount);
    if (whole != pieces)
        abort();
    return 0;
}
