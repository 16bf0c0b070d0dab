// Block-cipher containers under arbitrary modes, paddings, keys, piece sizes, AES paths and
// output places (apart, or overlapping the piece's own input): what is encrypted must decrypt
// back, an overlapping update is right or refused, a second final is refused, and no input may
// read or write outside its buffers.
#include "quandril/block/aes/Aes.h"
#include "quandril/container/QuandrilContainer.h"
#include "quandril/modes/Modes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) {
            return 0;
        }
        --size;
        return *data++;
    }
};

const QuandrilAlgorithmId ids[5] = {QD_ALG_AES128, QD_ALG_AES192, QD_ALG_AES256, QD_ALG_DES, QD_ALG_TDES};

// Runs in over the container in pieces chosen by the reader; returns the status of the final.
int run(QuandrilContainer* c, Reader& r, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
        bool keepLast, uint32_t block, bool noPadding) {
    out.assign(in.size() + 2 * block, 0);
    uint32_t offset = 0;
    uint32_t produced = 0;
    uint32_t tail = keepLast && in.size() >= block ? block : 0;
    while (offset + tail < in.size()) {
        uint32_t piece = 1 + r.byte() % 40;
        if (offset + piece > in.size() - tail) {
            piece = uint32_t(in.size()) - tail - offset;
        }
        // Some pieces go through a copy whose output overlaps it: out = copy + shift.
        uint8_t place = r.byte();
        uint32_t got = 0;
        if (place % 4 == 0) {
            int shift = int(place / 4 % (2 * block + 1)) - int(block);
            std::vector<uint8_t> work(piece + 4 * block, 0);
            uint8_t* copy = work.data() + 2 * block;
            memcpy(copy, in.data() + offset, piece);
            int status = c->CIPHER_update(c, copy, piece, copy + shift, &got);
            if (status == QD_ERR_INVALID_ARGUMENT && shift > 0) {
                // Refused without touching the context: the same piece again, apart.
                got = 0;
                if (c->CIPHER_update(c, in.data() + offset, piece, out.data() + produced, &got) != QD_OK) {
                    abort();
                }
            } else if (status != QD_OK) {
                abort();
            } else {
                memcpy(out.data() + produced, copy + shift, got);
            }
        } else if (c->CIPHER_update(c, in.data() + offset, piece, out.data() + produced, &got) != QD_OK) {
            abort();
        }
        offset += piece;
        produced += got;
    }
    uint32_t got = 0;
    int status =
        c->CIPHER_final(c, in.data() + offset, uint32_t(in.size()) - offset, out.data() + produced, &got);
    uint32_t again = 1;
    if (status == QD_OK && c->CIPHER_final(c, in.data() + offset, uint32_t(in.size()) - offset,
                                           out.data() + produced, &again) != QD_ERR_INVALID_ARGUMENT) {
        abort();
    }
    // Under no padding a decrypting final leaves its block in out uncounted.
    bool uncounted = keepLast && noPadding && status == QD_OK && got == 0 && offset < in.size();
    out.resize(produced + (uncounted ? block : got));
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    uint8_t first = r.byte();
    QuandrilAlgorithmId id = ids[first % 5];
    // The table code, the 128-bit or the 256-bit instructions.
    aes_forceTableCode(first / 5 % 3 == 1);
    aes_forceNarrowInstructions(first / 5 % 3 == 2);
    uint32_t block = id == QD_ALG_DES || id == QD_ALG_TDES ? 8 : 16;
    uint8_t pick = r.byte();
    uint32_t modeIndex = pick % 5;
    uint32_t padding = (pick / 5) % 5 == 0 ? 0 : 1200 + (pick / 5) % 5;
    uint32_t keyLength = id == QD_ALG_AES128 ? 16 : id == QD_ALG_AES192 ? 24 : id == QD_ALG_AES256 ? 32 : 8;
    if (id == QD_ALG_TDES) {
        keyLength = r.byte() % 2 ? 24 : 16;
    }
    uint8_t key[32];
    uint8_t iv[16];
    for (auto& k : key) {
        k = r.byte();
    }
    for (auto& v : iv) {
        v = r.byte();
    }
    std::vector<uint8_t> plain(r.size > 300 ? 300 : r.size);
    for (auto& p : plain) {
        p = r.byte();
    }
    if (padding == QD_PAD_NONE) {
        plain.resize(plain.size() / block * block);
    }
    if (padding == QD_PAD_ZERO) {
        while (!plain.empty() && plain.back() == 0) {
            plain.pop_back();
        }
    }
    QuandrilContainer* c = create_QuandrilContainer(id);
    std::vector<uint8_t> cipher;
    std::vector<uint8_t> back;
    if (c->CIPHER_init(c, 1111 + modeIndex, padding, key, keyLength, iv) != QD_OK ||
        run(c, r, plain, cipher, false, block, false) != QD_OK) {
        abort();
    }
    if (c->CIPHER_init(c, 1121 + modeIndex, padding, key, keyLength, iv) != QD_OK) {
        abort();
    }
    int status = run(c, r, cipher, back, true, block, padding == QD_PAD_NONE);
    if (status != QD_OK || back != plain) {
        abort();
    }
    // Arbitrary bytes as a ciphertext: any status, but no stray access.
    if (c->CIPHER_init(c, 1121 + modeIndex, padding, key, keyLength, iv) == QD_OK) {
        std::vector<uint8_t> junk(data, data + (size > 64 ? 64 : size));
        run(c, r, junk, back, true, block, padding == QD_PAD_NONE);
    }
    destroy_QuandrilContainer(c);
    return 0;
}
